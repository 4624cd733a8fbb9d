// The usage records as the JSON objects that stand under "ai.claude.usage" and
// "ai.codex.usage" in a readings message: every key always written, missing values as null.
#pragma once

#include "core/src/companion/readings/ai/ai_usage_records.h"
#include "core/src/json/writer.h"

namespace brivane_core::companion::readings::ai {

// "daily", "weekly", "monthly".
std::string_view spend_period_word(AiClaudeUsageSpendPeriod period);

void write_json(json::Writer& writer, const AiClaudeUsageWindows& window);
void write_json(json::Writer& writer, AiClaudeUsageSpendPeriod period);
void write_json(json::Writer& writer, const AiClaudeUsageSpend& spend);
void write_json(json::Writer& writer, const AiClaudeUsage& usage);
void write_json(json::Writer& writer, const AiCodexUsageWindows& window);
void write_json(json::Writer& writer, const AiCodexUsageCredits& credits);
void write_json(json::Writer& writer, const AiCodexUsage& usage);

}  // namespace brivane_core::companion::readings::ai

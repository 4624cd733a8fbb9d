// The ai.claude.usage reading: the rate limits that the recorder keeps in Claude Code's
// configuration folder ("brivane-companion-usage.json"), read afresh at every sampling.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "core/src/companion/readings/records.h"
#include "core/src/json/value.h"

namespace brivane_core::companion::readings::ai {

// The usage last recorded, none when nothing is recorded yet, or the failure's text. No age
// limit applies: an old file is reported with its own time. Blocking file work.
std::expected<std::optional<AiClaudeUsage>, std::string> read_claude_usage();

// The usage in one parsed usage file; the failure text when it has no time.
std::expected<AiClaudeUsage, std::string> claude_usage_from(const json::Value& file);

}  // namespace brivane_core::companion::readings::ai

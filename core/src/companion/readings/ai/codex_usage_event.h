// Codex's usage events: the log lines of its session logs that carry the rate limits.
#pragma once

#include <optional>
#include <string_view>

#include "core/src/companion/readings/records.h"
#include "core/src/json/value.h"

namespace brivane_core::companion::readings::ai {

// The quick test that a line may be a usage event, made before the line is read as JSON: it
// holds the text "token_count" (quotes included) and "rate_limits":{ (no space before the brace).
bool may_be_codex_usage_event(std::string_view line);

// The usage of one log line: its "payload" is a "token_count" with an object "rate_limits"
// (whose text "limit_id", if any, is "codex") and its "timestamp" reads as a time. None for
// any other line. Members of the wrong type leave out a window or make a value null.
std::optional<AiCodexUsage> codex_usage_event(const json::Value& line);

}  // namespace brivane_core::companion::readings::ai

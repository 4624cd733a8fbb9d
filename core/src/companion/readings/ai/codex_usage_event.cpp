/*
 * Turns one parsed log line into an AiCodexUsage, or into nothing when it is no usage event.
 * may_be_codex_usage_event is a cheap text search to run before parsing, and codex_usage_event
 * then decides on the parsed structure. A wrong type, another limit or an unreadable time rejects
 * the whole line, while an unusable window, balance or credits entry is merely left out.
 */
#include "core/src/companion/readings/ai/codex_usage_event.h"

#include <algorithm>
#include <cmath>

#include "core/src/companion/readings/ai/codex_timestamp.h"
#include "core/src/companion/readings/ai/usage_fields.h"
#include "core/src/companion/readings/reading_text.h"

namespace brivane_core::companion::readings::ai {
namespace {

// A window needs both its length in minutes and its used percentage; the reset time is passed on
// as integer_seconds_ms gives it.
std::optional<AiCodexUsageWindows> window_from(const json::Object* window) {
  const auto* minutes_value = member(window, "window_minutes");
  if (minutes_value == nullptr) return std::nullopt;
  // Minutes that are no unsigned integer become 2^32, one more than 32 bits hold, so the range
  // check below rejects them together with lengths that are too large.
  const std::uint64_t minutes = json::as_u64(*minutes_value).value_or(std::uint64_t{1} << 32);
  const auto used = any_number(member(window, "used_percent"));
  if (minutes > 0xFFFF'FFFFu || !used) return std::nullopt;
  return AiCodexUsageWindows{static_cast<std::uint32_t>(minutes), window_percent(*used),
                             integer_seconds_ms(member(window, "resets_at"))};
}

// A balance given as a number or as a text holding a decimal number. Not-a-number and
// positive infinity count as none (they could only be written as null); negative infinity is
// a number below 0 like any other, and becomes 0 with them.
std::optional<double> balance_from(const json::Value* value) {
  if (auto number = any_number(value)) return number;
  const auto text = value ? json::as_string(*value) : std::nullopt;
  const auto parsed = text ? read_decimal(*text) : std::nullopt;
  if (!parsed || std::isnan(*parsed) || (std::isinf(*parsed) && *parsed > 0)) return std::nullopt;
  return parsed;
}

std::optional<AiCodexUsageCredits> credits_from(const json::Object* credits) {
  const auto* has_credits = member(credits, "has_credits");
  // Credits are reported only for a real JSON true; a text or a number in its place gives none.
  if (has_credits == nullptr || !has_credits->is_bool() || !has_credits->get_bool()) return std::nullopt;
  const auto* unlimited_value = member(credits, "unlimited");
  const bool unlimited = unlimited_value != nullptr && unlimited_value->is_bool() && unlimited_value->get_bool();
  std::optional<double> balance;
  // An unlimited account keeps no balance even when the line has one. A limited one without a
  // readable balance is still reported, with the balance empty.
  if (!unlimited) {
    if (const auto amount = balance_from(member(credits, "balance"))) balance = not_below_zero(*amount, 1);
  }
  return AiCodexUsageCredits{balance, unlimited};
}

}  // namespace

// May let other lines through, for instance when both texts stand in unrelated places. The second
// text includes the brace, so a null there, or a space after the colon, does not match.
bool may_be_codex_usage_event(std::string_view line) {
  return line.find(R"("token_count")") != std::string_view::npos &&
         line.find(R"("rate_limits":{)") != std::string_view::npos;
}

std::optional<AiCodexUsage> codex_usage_event(const json::Value& line) {
  const auto* object = line.if_object();
  const auto* payload = object_member(object, "payload");
  if (text_member(payload, "type") != std::optional<std::string_view>("token_count")) return std::nullopt;
  const auto* rate_limits = object_member(payload, "rate_limits");
  if (rate_limits == nullptr) return std::nullopt;
  // A line without a limit_id is accepted; only a different one rules it out.
  if (const auto limit_id = text_member(rate_limits, "limit_id"); limit_id && *limit_id != "codex") {
    return std::nullopt;
  }
  const auto timestamp = text_member(object, "timestamp");
  const auto reported_at = timestamp ? parse_codex_timestamp(*timestamp) : std::nullopt;
  // An event without a time is dropped, because read_codex_usage orders events from different logs
  // by reported_at.
  if (!reported_at) return std::nullopt;

  AiCodexUsage usage;
  usage.reported_at = *reported_at;
  for (const auto key : {"primary", "secondary"}) {
    if (auto window = window_from(object_member(rate_limits, key))) usage.windows.push_back(*window);
  }
  // Shorter windows come first whichever key they had: a primary of 10080 minutes goes behind a
  // secondary of 300. With equal lengths the primary stays in front.
  std::stable_sort(usage.windows.begin(), usage.windows.end(),
                   [](const auto& a, const auto& b) { return a.minutes < b.minutes; });
  usage.credits = credits_from(object_member(rate_limits, "credits"));
  if (const auto plan = text_member(rate_limits, "plan_type")) usage.plan = truncate_utf16(*plan);
  return usage;
}

}  // namespace brivane_core::companion::readings::ai

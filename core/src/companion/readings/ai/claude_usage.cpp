/*
 * Reads the usage file, parses it and picks out the rate limits, making a fresh record at each
 * call. A missing time fails the whole reading, while a bad window or spend is left out and the
 * rest is still reported. Numbers are clamped and rounded on the way in, so the record holds
 * values ready to be written.
 */
#include "core/src/companion/readings/ai/claude_usage.h"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "core/src/companion/claude_code/claude_code_files.h"
#include "core/src/companion/claude_code/claude_code_paths.h"
#include "core/src/companion/readings/ai/usage_fields.h"
#include "platform/file_io.h"
#include "platform/os_error.h"

namespace brivane_core::companion::readings::ai {
namespace {

// Claude Code's windows in the order they are reported; their lengths follow from the key.
constexpr std::array<std::pair<std::string_view, std::uint32_t>, 2> kWindows = {{
    {"five_hour", 300},
    {"seven_day", 10080},
}};

// Matches the exact lower-case word; a missing or other word gives no period and does not spoil
// the spend.
std::optional<AiClaudeUsageSpendPeriod> spend_period(std::optional<std::string_view> word) {
  if (word == "daily") return AiClaudeUsageSpendPeriod::Daily;
  if (word == "weekly") return AiClaudeUsageSpendPeriod::Weekly;
  if (word == "monthly") return AiClaudeUsageSpendPeriod::Monthly;
  return std::nullopt;
}

// A missing or non-numeric amount stays empty, whereas a negative one becomes 0. Two decimals are
// kept: 100.125 becomes 100.13.
std::optional<double> dollars(const json::Value* value) {
  const auto amount = any_number(value);
  if (!amount) return std::nullopt;
  return not_below_zero(*amount, 2);
}

std::optional<AiClaudeUsageSpend> spend_from(const json::Object* spend) {
  const auto used = any_number(member(spend, "used_percentage"));
  const auto resets_at = integer_seconds_ms(member(spend, "resets_at"));
  // The percentage and reset time are not optional in the record, so without either there is no
  // spend at all.
  if (!used || !resets_at) return std::nullopt;
  return AiClaudeUsageSpend{
      .used_percent = not_below_zero(*used, 1),
      .resets_at = *resets_at,
      .used_usd = dollars(member(spend, "used_usd")),
      .limit_usd = dollars(member(spend, "limit_usd")),
      .period = spend_period(text_member(spend, "period")),
  };
}

}  // namespace

std::expected<AiClaudeUsage, std::string> claude_usage_from(const json::Value& file) {
  const auto* object = file.if_object();
  const auto* reported_at = member(object, "reported_at");
  // The time must be a JSON integer that fits an i64. A file whose top level is not an object has
  // no such member and fails here too.
  const auto time = reported_at ? json::as_i64(*reported_at) : std::nullopt;
  if (!time) return std::unexpected(std::string("Claude Code's usage has no time"));

  AiClaudeUsage usage;
  usage.reported_at = *time;
  const auto* rate_limits = object_member(object, "rate_limits");
  // Looping over the table rather than the file fixes the output order, whatever order the file
  // uses.
  for (const auto& [key, minutes] : kWindows) {
    const auto* window = object_member(rate_limits, key);
    const auto used = any_number(member(window, "used_percentage"));
    if (!used) continue;
    usage.windows.push_back({minutes, window_percent(*used), integer_seconds_ms(member(window, "resets_at"))});
  }
  if (const auto* spend = object_member(rate_limits, "spend_limit")) usage.spend = spend_from(spend);
  return usage;
}

std::expected<std::optional<AiClaudeUsage>, std::string> read_claude_usage() {
  const auto folder = claude_code::claude_code_paths();
  if (!folder) return std::unexpected(std::string("this user has no home directory"));

  auto content = claude_code::read_claude_code_file(*folder / claude_code::kUsageFileName);
  if (!content) {
    // No file yet is a success with an empty value; other read errors are failures with a text.
    if (brivane_platform::is_not_found(content.error())) return std::optional<AiClaudeUsage>();
    return std::unexpected(
        fmt::format("Claude Code's usage cannot be read: {}", brivane_platform::os_error_text(content.error())));
  }
  auto file = json::parse_value(*content);
  if (!file) return std::unexpected(fmt::format("Claude Code's usage does not read: {}", file.error()));
  auto usage = claude_usage_from(*file);
  if (!usage) return std::unexpected(std::move(usage).error());
  return std::optional<AiClaudeUsage>(std::move(*usage));
}

}  // namespace brivane_core::companion::readings::ai

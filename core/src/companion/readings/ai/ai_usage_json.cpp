/*
 * Writes the two assistants' usage records as JSON objects through one chained writer. Nested
 * records, lists and optional values are passed on whole, and the overloads for the inner types
 * give them their form. The order of the member calls is the order of the keys in the output,
 * which the tests compare as text.
 */
#include "core/src/companion/readings/ai/ai_usage_json.h"

namespace brivane_core::companion::readings::ai {
namespace {

// Both assistants' windows have the same keys.
template <typename Window>
void write_window(json::Writer& writer, const Window& window) {
  // Works for both window types because their fields share names; a field renamed in one of them
  // stops this from compiling.
  writer.begin_object()
      .member("minutes", window.minutes)
      .member("used_percent", window.used_percent)
      .member("resets_at", window.resets_at)
      .end_object();
}

}  // namespace

std::string_view spend_period_word(AiClaudeUsageSpendPeriod period) {
  switch (period) {
    case AiClaudeUsageSpendPeriod::Daily: return "daily";
    case AiClaudeUsageSpendPeriod::Weekly: return "weekly";
    // Monthly leaves the switch for the final return, so every path returns a word. With no
    // default case, a compiler can warn when a new period is not handled here.
    case AiClaudeUsageSpendPeriod::Monthly: break;
  }
  return "monthly";
}

void write_json(json::Writer& writer, const AiClaudeUsageWindows& window) { write_window(writer, window); }

void write_json(json::Writer& writer, AiClaudeUsageSpendPeriod period) { writer.string(spend_period_word(period)); }

void write_json(json::Writer& writer, const AiClaudeUsageSpend& spend) {
  writer.begin_object()
      .member("used_percent", spend.used_percent)
      .member("resets_at", spend.resets_at)
      .member("used_usd", spend.used_usd)
      .member("limit_usd", spend.limit_usd)
      .member("period", spend.period)
      .end_object();
}

void write_json(json::Writer& writer, const AiClaudeUsage& usage) {
  writer.begin_object()
      .member("windows", usage.windows)
      .member("spend", usage.spend)
      .member("reported_at", usage.reported_at)
      .end_object();
}

void write_json(json::Writer& writer, const AiCodexUsageWindows& window) { write_window(writer, window); }

void write_json(json::Writer& writer, const AiCodexUsageCredits& credits) {
  writer.begin_object().member("balance", credits.balance).member("unlimited", credits.unlimited).end_object();
}

void write_json(json::Writer& writer, const AiCodexUsage& usage) {
  writer.begin_object()
      .member("plan", usage.plan)
      .member("windows", usage.windows)
      .member("credits", usage.credits)
      .member("reported_at", usage.reported_at)
      .end_object();
}

}  // namespace brivane_core::companion::readings::ai

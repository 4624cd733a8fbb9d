/*
 * Gives the reading enumerations the fixed words that write_json puts into the JSON. The views
 * point at string literals, so they stay valid for the whole run.
 */
#include "core/src/companion/readings/records.h"

namespace brivane_core::companion::readings {

std::string_view fans_kind_word(FansKind kind) {
  switch (kind) {
    case FansKind::Cpu: return "cpu";
    case FansKind::Case: return "case";
    case FansKind::Gpu: return "gpu";
    // Leaves the switch for the final return, which also answers for a value outside the
    // enumeration.
    case FansKind::Other: break;
  }
  return "other";
}

std::string_view media_state_word(MediaNowPlayingState state) {
  return state == MediaNowPlayingState::Paused ? "paused" : "playing";
}

std::string_view spend_period_word(AiClaudeUsageSpendPeriod period) {
  switch (period) {
    case AiClaudeUsageSpendPeriod::Daily: return "daily";
    case AiClaudeUsageSpendPeriod::Weekly: return "weekly";
    case AiClaudeUsageSpendPeriod::Monthly: break;
  }
  return "monthly";
}

}  // namespace brivane_core::companion::readings

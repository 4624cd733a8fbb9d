/*
 * Answers from the arguments alone whether the welcome window shows and whether the sensors turn
 * on by themselves; the caller has to keep the previous account status and ask only about the
 * first settled state.
 */
#include "apps/companion/src/shell/companion_rules.h"

#include <variant>

namespace brivane_companion {

namespace auth = brivane_core::auth;
using brivane_core::companion::HardwareSensorsState;

bool shows_welcome_on_no_account(StartKind start, const std::optional<auth::AccountStatus>& previous) {
  const bool asked_by_user = start == StartKind::JustInstalled || start == StartKind::Plain;
  if (!previous) return asked_by_user;
  if (asked_by_user) return !std::holds_alternative<auth::NoAccount>(*previous);
  // Opening does not count as an account that left: AtLogin after Opening gives false, where Plain
  // gives true.
  return std::holds_alternative<auth::DeletionScheduled>(*previous) ||
         std::holds_alternative<auth::SignedIn>(*previous);
}

bool is_settled(HardwareSensorsState state) {
  return state != HardwareSensorsState::Unspecified && state != HardwareSensorsState::Checking;
}

bool turns_sensors_on_after_start(StartKind start, HardwareSensorsState state) {
  switch (start) {
    case StartKind::JustUpdated: return state == HardwareSensorsState::Outdated;
    case StartKind::JustInstalled:
      return state == HardwareSensorsState::Off || state == HardwareSensorsState::NotWorking ||
             state == HardwareSensorsState::Outdated;
    default: return false;
  }
}

}  // namespace brivane_companion

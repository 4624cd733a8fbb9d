// The Companion's decisions that depend only on what it knows: whether a NoAccount state
// shows the welcome window, and whether a hardware-sensors state starts the automatic
// turn-on after an install or an update.
#pragma once

#include <optional>

#include "apps/companion/src/shell/start_kind.h"
#include "core/src/account/account_state.h"
#include "core/src/companion/hardware_sensors/hardware_sensors_status.h"

namespace brivane_companion {

// For a NoAccount state: `previous` is the account's status before it, none when no state
// had arrived. A start the user asked for shows the window unless nobody was signed in
// already; a start of its own (at login, after an update) shows it only when an account
// left while the app ran.
bool shows_welcome_on_no_account(StartKind start, const std::optional<brivane_core::auth::AccountStatus>& previous);

// Any state but Unspecified and Checking tells what the sensors are.
bool is_settled(brivane_core::companion::HardwareSensorsState state);

// For the first settled state after an install or an update: whether to turn the sensors
// on by themselves.
bool turns_sensors_on_after_start(StartKind start, brivane_core::companion::HardwareSensorsState state);

}  // namespace brivane_companion

// The tray's menu as a pure function of what the Companion knows: the account, the link's
// run, the hardware sensors, Claude Code's usage and opening at login. Also the tooltip and
// which icon image the tray shows. No Qt here: the tray turns the items into a native menu.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/companion/src/shell/user_texts.h"
#include "core/src/account/account_state.h"
#include "core/src/companion/claude_code/claude_code_usage.h"
#include "core/src/companion/hardware_sensors/hardware_sensors_status.h"
#include "core/src/error/core_error.h"

namespace brivane_companion {

struct TrayMenuItem {
  bool separator = false;
  std::string label;
  std::string_view id;  // what comes back when the item is chosen
  bool enabled = false;
  std::optional<bool> checked;  // absent: a plain item
  bool operator==(const TrayMenuItem&) const = default;

  static TrayMenuItem plain(std::string label, std::string_view id, bool enabled) {
    return {false, std::move(label), id, enabled, std::nullopt};
  }
  static TrayMenuItem check(std::string label, std::string_view id, bool enabled, bool checked) {
    return {false, std::move(label), id, enabled, checked};
  }
  static TrayMenuItem line() { return {true, {}, {}, false, std::nullopt}; }
};

// One status of the link's run as the Companion keeps it.
struct RunStatus {
  RunStatusView view;
  std::string computer_id;  // empty until the computer is registered
  bool can_run_again = false;
};

// What the Companion knows of the link's run.
struct LinkView {
  enum class Phase { Idle, Running, Ended };
  Phase phase = Phase::Idle;
  std::string account_id;
  std::optional<RunStatus> status;  // Running: absent until the first; Ended: the last (Stopped)
};

// What the Companion knows of the account.
struct AccountView {
  enum class Phase { NotYet, Known, Failed };
  Phase phase = Phase::NotYet;
  brivane_core::auth::AccountState state;  // Known
  brivane_core::CoreError failure;         // Failed
};

// What the Companion knows of Claude Code's usage setting.
struct ClaudeCodeUsageView {
  bool known = false;
  brivane_core::companion::claude_code::ClaudeCodeUsageState state =
      brivane_core::companion::claude_code::ClaudeCodeUsageState::Unspecified;
  std::optional<brivane_core::CoreError> last_error;  // of the last failed change
};

struct TrayMenuInputs {
  AccountView account;
  LinkView link;
  std::optional<brivane_core::companion::HardwareSensorsStatus> hardware_sensors;
  ClaudeCodeUsageView claude_code_usage;
  std::optional<bool> open_at_login;  // absent without a login item; a failed read is false
};

// The run's status the menu and the tooltip show: that of a Running link when one has
// arrived, or of an Ended link.
std::optional<RunStatus> shown_run_status(const LinkView& link);

std::vector<TrayMenuItem> tray_menu(const TrayMenuInputs& inputs);
std::string tray_menu_tooltip(const TrayMenuInputs& inputs);
// Whether the icon shows its linked image: the shown status is Linked.
bool tray_linked(const TrayMenuInputs& inputs);

// The guards of the menu's actions, which an id that arrives anyway must pass too.
bool can_run_again(const LinkView& link);
bool can_rename(const LinkView& link);
// The sensors can be turned (by "hardware-sensors") in these states only.
bool can_turn_hardware_sensors(const std::optional<brivane_core::companion::HardwareSensorsStatus>& status);

}  // namespace brivane_companion

// CompanionModel: the Companion's state and decisions without Qt or the core. Every event
// (an account state, a run status, a sensors state, a menu choice...) updates the state and
// gives the effects the entity then carries out through the bridge and the windows, in
// order. Log lines of these decisions are written here (target brivane_companion::companion).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "apps/companion/src/shell/start_kind.h"
#include "apps/companion/src/shell/tray_menu.h"
#include "core/src/error/result.h"

namespace brivane_companion {

namespace effect {
struct StartRun {  // a new run for the account; `link` is Running without a status
  std::string account_id;
  bool operator==(const StartRun&) const = default;
};
struct StopRun {  // drop the run's handle, which stops its core task
  bool operator==(const StopRun&) const = default;
};
struct CloseRenameWindow {
  bool operator==(const CloseRenameWindow&) const = default;
};
struct OpenWelcome {
  bool operator==(const OpenWelcome&) const = default;
};
struct OpenRename {  // focus the open window of this computer, else open one
  std::string computer_id;
  bool operator==(const OpenRename&) const = default;
};
struct TurnSensors {
  std::uint64_t page_id = 0;
  bool on = false;
  bool operator==(const TurnSensors&) const = default;
};
struct SetClaudeCodeUsage {
  bool on = false;
  bool operator==(const SetClaudeCodeUsage&) const = default;
};
struct SignOut {
  bool operator==(const SignOut&) const = default;
};
struct SetOpenAtLogin {
  bool on = false;
  bool operator==(const SetOpenAtLogin&) const = default;
};
struct Quit {
  bool operator==(const Quit&) const = default;
};
struct RebuildMenu {
  bool operator==(const RebuildMenu&) const = default;
};
}  // namespace effect

using Effect = std::variant<effect::StartRun, effect::StopRun, effect::CloseRenameWindow, effect::OpenWelcome,
                            effect::OpenRename, effect::TurnSensors, effect::SetClaudeCodeUsage, effect::SignOut,
                            effect::SetOpenAtLogin, effect::Quit, effect::RebuildMenu>;
using Effects = std::vector<Effect>;

class CompanionModel {
 public:
  explicit CompanionModel(StartKind start);

  // What the menu is built from; the entity adds whether it opens at login.
  const TrayMenuInputs& menu_inputs() const { return state_; }
  const LinkView& link() const { return state_.link; }
  const AccountView& account() const { return state_.account; }
  bool sensors_check_pending() const { return sensors_check_pending_; }

  Effects on_account_state(const brivane_core::auth::AccountState& state);
  Effects on_account_states_ended(const brivane_core::CoreError& error);
  Effects on_link_state(const RunStatus& status);
  // The run's own call failed: the run ends as Stopped with that error, and may run again.
  Effects on_link_call_failed(const brivane_core::CoreError& error);
  Effects on_hardware_sensors_state(const brivane_core::companion::HardwareSensorsStatus& status);
  // The sensors page's stream ended, or failed with `error`.
  Effects on_hardware_sensors_ended(const std::optional<brivane_core::CoreError>& error);
  Effects on_claude_code_usage_read(brivane_core::companion::claude_code::ClaudeCodeUsageState state);
  Effects on_claude_code_usage_set(
      const brivane_core::Result<brivane_core::companion::claude_code::ClaudeCodeUsageState>& outcome);
  // A menu choice; `open_at_login_is_on` is what the login item reports now.
  Effects on_menu_item(std::string_view id, bool open_at_login_is_on);
  // The link goes Idle (stopping a run) and the rename window closes.
  Effects close_windows();

 private:
  StartKind start_;
  TrayMenuInputs state_;
  bool sensors_check_pending_ = false;
};

}  // namespace brivane_companion

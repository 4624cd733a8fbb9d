/*
 * Turns each event of the account, the link, the sensors, Claude Code's usage and the menu into a
 * change of the held state and a list of effects. Nothing is carried out here: the caller performs
 * the effects in the order given and reports results back through the matching handler. The
 * account decides whether a link runs, and the link's phase decides which later link events still
 * count. Most changes end with a menu rebuild, placed after the state has been updated.
 */
#include "apps/companion/src/shell/companion_model.h"

#include "apps/companion/src/shell/companion_rules.h"
#include "core/log-file/src/log.h"

namespace brivane_companion {

namespace {
namespace auth = brivane_core::auth;
using brivane_core::CoreError;
using brivane_core::companion::HardwareSensorsState;
using brivane_core::companion::HardwareSensorsStatus;
using brivane_core::companion::claude_code::claude_code_usage_state_name;
using brivane_core::companion::claude_code::ClaudeCodeUsageState;
using State = RunStatusView::State;

constexpr std::string_view kTarget = "brivane_companion::companion";

// The enum can hold a number this program has no name for. Values 0 to 3 pass, while 4 or -1
// becomes Unspecified, so what is stored and logged is a known state.
ClaudeCodeUsageState known_or_unspecified(ClaudeCodeUsageState state) {
  const auto value = static_cast<std::int32_t>(state);
  return value >= 0 && value <= 3 ? state : ClaudeCodeUsageState::Unspecified;
}
}  // namespace

// Only a start right after an install or an update owes the sensors a check; other starts begin
// with it done.
CompanionModel::CompanionModel(StartKind start)
    : start_(start), sensors_check_pending_(start == StartKind::JustInstalled || start == StartKind::JustUpdated) {}

// The phase is read before the link is reset, since StopRun is due only for a running link.
// Closing the rename window is asked for in each case.
Effects CompanionModel::close_windows() {
  Effects effects;
  if (state_.link.phase == LinkView::Phase::Running) effects.push_back(effect::StopRun{});
  state_.link = {};
  effects.push_back(effect::CloseRenameWindow{});
  return effects;
}

Effects CompanionModel::on_account_state(const auth::AccountState& state) {
  // Stays empty when no account state was known before, at the start or after a failure, so the
  // welcome rule can tell a first answer from a change.
  std::optional<auth::AccountStatus> previous;
  if (state_.account.phase == AccountView::Phase::Known) previous = state_.account.state.status;
  state_.account = {AccountView::Phase::Known, state, {}};
  Effects effects;
  auto append = [&](Effects more) { effects.insert(effects.end(), more.begin(), more.end()); };
  if (std::holds_alternative<auth::NoAccount>(state.status)) {
    append(close_windows());
    if (shows_welcome_on_no_account(start_, previous)) {
      brivane_log::info(kTarget, "Companion: no account is signed in; showing the welcome window");
      effects.push_back(effect::OpenWelcome{});
    }
  } else if (std::holds_alternative<auth::DeletionScheduled>(state.status)) {
    append(close_windows());
    effects.push_back(effect::OpenWelcome{});
  } else if (const auto* signed_in = std::get_if<auth::SignedIn>(&state.status)) {
    // A repeated SignedIn for the same account neither restarts a running link nor revives one
    // that has ended. With link "a" running, "a" again gives only the menu rebuild, while "b"
    // gives StopRun, CloseRenameWindow, StartRun for "b" and then the rebuild.
    const bool ours = state_.link.phase != LinkView::Phase::Idle && state_.link.account_id == signed_in->account_id;
    if (!ours) {
      append(close_windows());
      brivane_log::info(kTarget, "Companion: account signed in; running the link");
      effects.push_back(effect::StartRun{signed_in->account_id});
      // Has to follow close_windows(), which clears the link.
      state_.link = {LinkView::Phase::Running, signed_in->account_id, std::nullopt};
    }
  }
  effects.push_back(effect::RebuildMenu{});
  return effects;
}

// Without account states nobody can say whose link this is, so the link is closed as it is on a
// sign-out.
Effects CompanionModel::on_account_states_ended(const CoreError& error) {
  brivane_log::error(kTarget, "Companion: the account's states ended: {}", error_log_text(error));
  state_.account = {AccountView::Phase::Failed, {}, error};
  Effects effects = close_windows();
  effects.push_back(effect::RebuildMenu{});
  return effects;
}

Effects CompanionModel::on_link_state(const RunStatus& status) {
  switch (status.view.state) {
    case State::Linked:
      brivane_log::debug(kTarget, "Companion: link up as computer {} with {} readings", status.computer_id,
                         status.view.readings);
      break;
    case State::Retrying:
      brivane_log::info(kTarget, "Companion: link lost; connecting again at {} ms", status.view.retry_at_ms);
      break;
    case State::Stopped:
      brivane_log::warn(kTarget, "Companion: the link stopped: {} (can run again: {})",
                        error_log_text(status.view.error), status.can_run_again ? "true" : "false");
      break;
    case State::Connecting: break;
  }
  Effects effects;
  // A Stopped status that arrives while the link is idle changes nothing but the menu. StopRun
  // goes out only from Running, so a second Stopped just replaces the stored status. The account
  // id is kept for running the link again.
  if (status.view.state == State::Stopped && state_.link.phase != LinkView::Phase::Idle) {
    effects.push_back(effect::CloseRenameWindow{});
    if (state_.link.phase == LinkView::Phase::Running) effects.push_back(effect::StopRun{});
    state_.link = {LinkView::Phase::Ended, state_.link.account_id, status};
  } else if (state_.link.phase == LinkView::Phase::Running) {
    // Other statuses count only while the link runs, so a late Connecting cannot bring back a link
    // that has ended.
    state_.link.status = status;
  }
  effects.push_back(effect::RebuildMenu{});
  return effects;
}

// Dresses the failure up as a Stopped status that may run again, so it takes the same path as a
// stop reported by the link itself.
Effects CompanionModel::on_link_call_failed(const CoreError& error) {
  brivane_log::error(kTarget, "Companion: the link's call failed: {}", error_log_text(error));
  RunStatus stopped;
  stopped.view.state = State::Stopped;
  stopped.view.error = error;
  stopped.can_run_again = true;
  return on_link_state(stopped);
}

Effects CompanionModel::on_hardware_sensors_state(const HardwareSensorsStatus& status) {
  state_.hardware_sensors = status;
  Effects effects;
  // Unsettled states leave the check pending. The first settled one uses it up whether or not the
  // sensors are turned on, so turning them off later is not undone by this start.
  if (is_settled(status.state) && sensors_check_pending_) {
    sensors_check_pending_ = false;
    if (turns_sensors_on_after_start(start_, status.state)) {
      if (start_ == StartKind::JustUpdated) {
        brivane_log::info(kTarget, "Companion: just updated; replacing the older sensors helper");
      } else {
        brivane_log::info(kTarget, "Companion: just installed; turning the hardware sensors on");
      }
      brivane_log::info(kTarget, "Companion: turning the hardware sensors {}", "on");
      effects.push_back(effect::TurnSensors{status.page_id, true});
    }
  }
  effects.push_back(effect::RebuildMenu{});
  return effects;
}

// The status is dropped even without an error, because its page id is of no use once the page has
// ended.
Effects CompanionModel::on_hardware_sensors_ended(const std::optional<CoreError>& error) {
  if (error) brivane_log::error(kTarget, "Companion: the hardware sensors' page failed: {}", error_log_text(*error));
  state_.hardware_sensors.reset();
  return {effect::RebuildMenu{}};
}

Effects CompanionModel::on_claude_code_usage_read(ClaudeCodeUsageState read) {
  const ClaudeCodeUsageState state = known_or_unspecified(read);
  auto& usage = state_.claude_code_usage;
  // An unchanged reading returns no effects and leaves the error of an earlier failed change in
  // place.
  if (usage.known && usage.state == state) return {};
  brivane_log::info(kTarget, "Companion: Claude Code's usage is {}", claude_code_usage_state_name(state));
  usage = {true, state, std::nullopt};
  return {effect::RebuildMenu{}};
}

Effects CompanionModel::on_claude_code_usage_set(const brivane_core::Result<ClaudeCodeUsageState>& outcome) {
  auto& usage = state_.claude_code_usage;
  if (outcome) {
    const ClaudeCodeUsageState state = known_or_unspecified(*outcome);
    brivane_log::info(kTarget, "Companion: Claude Code's usage is now {}", claude_code_usage_state_name(state));
    usage = {true, state, std::nullopt};
  } else {
    brivane_log::error(kTarget, "Companion: Claude Code's usage did not change: {}", error_log_text(outcome.error()));
    // The last known state stays, with the error beside it. When no state is known yet, the error
    // is only logged.
    if (usage.known) usage.last_error = outcome.error();
  }
  return {effect::RebuildMenu{}};
}

// Conditions are checked again here, so a choice that no longer fits the state yields no effects.
Effects CompanionModel::on_menu_item(std::string_view id, bool open_at_login_is_on) {
  brivane_log::debug(kTarget, "Companion: menu item {} chosen", id);
  if (id == "quit") return {effect::Quit{}};
  if (id == "rename") {
    if (!can_rename(state_.link)) return {};
    // Reading the status relies on can_rename() having refused a link without one.
    return {effect::OpenRename{state_.link.status->computer_id}};
  }
  if (id == "sign-in" || id == "keeping") return {effect::OpenWelcome{}};
  if (id == "sign-out") {
    brivane_log::info(kTarget, "Companion: signing out");
    return {effect::SignOut{}};
  }
  if (id == "run-again") {
    if (!can_run_again(state_.link)) return {};
    brivane_log::info(kTarget, "Companion: running the link again after it stopped");
    // The old status is cleared along with the phase, so the stop's error does not linger during
    // the new run.
    state_.link = {LinkView::Phase::Running, state_.link.account_id, std::nullopt};
    return {effect::StartRun{state_.link.account_id}, effect::RebuildMenu{}};
  }
  if (id == "hardware-sensors") {
    if (!can_turn_hardware_sensors(state_.hardware_sensors)) return {};
    // Only Off leads to turning on; any other state that the check above lets through is turned
    // off.
    const bool on = state_.hardware_sensors->state == HardwareSensorsState::Off;
    brivane_log::info(kTarget, "Companion: turning the hardware sensors {}", on ? "on" : "off");
    return {effect::TurnSensors{state_.hardware_sensors->page_id, on}, effect::RebuildMenu{}};
  }
  if (id == "update-sensors") {
    if (!state_.hardware_sensors || state_.hardware_sensors->state != HardwareSensorsState::Outdated) return {};
    brivane_log::info(kTarget, "Companion: turning the hardware sensors {}", "on");
    return {effect::TurnSensors{state_.hardware_sensors->page_id, true}};
  }
  if (id == "claude-code-usage") {
    if (!state_.claude_code_usage.known) return {};
    // Anything but On, Unspecified included, asks for on. The held state changes only when the
    // outcome is reported.
    const bool on = state_.claude_code_usage.state != ClaudeCodeUsageState::On;
    return {effect::SetClaudeCodeUsage{on}};
  }
  // The model keeps no copy of this setting, so the caller has to pass its present value.
  if (id == "start-at-login") return {effect::SetOpenAtLogin{!open_at_login_is_on}};
  brivane_log::warn(kTarget, "Companion: the menu has no item {}", id);
  return {};
}

}  // namespace brivane_companion

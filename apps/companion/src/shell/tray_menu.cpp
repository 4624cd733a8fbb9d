/*
 * Builds the tray menu's rows, its tooltip and its linked flag from one set of inputs, which it
 * only reads. tray_menu appends rows in display order: account and link, the switches, Sign Out,
 * then Quit, with separators after the account part and before Quit. Switches whose state is not
 * known are left out. Menu, tooltip and linked flag all take the link's status through
 * shown_run_status, so they agree on when there is one to show.
 */
#include "apps/companion/src/shell/tray_menu.h"

#include <type_traits>
#include <variant>

namespace brivane_companion {

namespace {

namespace auth = brivane_core::auth;
using brivane_core::companion::HardwareSensorsState;
using brivane_core::companion::HardwareSensorsStatus;
using brivane_core::companion::HardwareSensorsTurn;
using brivane_core::companion::claude_code::ClaudeCodeUsageState;
using State = RunStatusView::State;

constexpr std::string_view kDash = " \u2014 ";

// An empty detail leaves the label without a dash, so callers can pass a detail without testing it
// first.
std::string with_detail(std::string label, std::string_view detail) {
  if (detail.empty()) return label;
  return label + std::string(kDash) + std::string(detail);
}

// A missing status reads the same as Connecting, which covers both an idle link and one that has
// not reported yet.
std::string_view link_word(const std::optional<RunStatus>& status) {
  if (!status) return "Connecting\u2026";
  switch (status->view.state) {
    case State::Connecting: return "Connecting\u2026";
    case State::Linked: return "Connected";
    case State::Retrying: return "Offline";
    case State::Stopped: return "Not connected";
  }
  return "Connecting\u2026";
}

bool is_up_or_trying(const RunStatus& status) {
  return status.view.state == State::Connecting || status.view.state == State::Linked ||
         status.view.state == State::Retrying;
}

// Failed and NotYet each add one disabled line and return, so the account's state is visited only
// past those two phases.
void add_account_lines(const TrayMenuInputs& in, std::vector<TrayMenuItem>& items) {
  if (in.account.phase == AccountView::Phase::Failed) {
    items.push_back(TrayMenuItem::plain(
        with_detail("Something went wrong. Restart the app.", error_message(in.account.failure)), "account", false));
    return;
  }
  if (in.account.phase == AccountView::Phase::NotYet) {
    items.push_back(TrayMenuItem::plain("Opening\u2026", "account", false));
    return;
  }
  // Each alternative compiles only its own branch. The last branch takes every alternative not
  // named above it and reads `status.profile`, so a new alternative without a profile needs a
  // branch of its own.
  std::visit(
      [&](const auto& status) {
        using S = std::decay_t<decltype(status)>;
        if constexpr (std::is_same_v<S, auth::Opening>) {
          items.push_back(TrayMenuItem::plain("Opening\u2026", "account", false));
        } else if constexpr (std::is_same_v<S, auth::NoAccount>) {
          items.push_back(TrayMenuItem::plain("Not signed in", "account", false));
          items.push_back(TrayMenuItem::plain("Sign In\u2026", "sign-in", true));
        } else if constexpr (std::is_same_v<S, auth::DeletionScheduled>) {
          items.push_back(TrayMenuItem::plain("Account deletion scheduled\u2026", "keeping", true));
        } else {
          items.push_back(TrayMenuItem::plain(account_label(status.profile), "account", false));
          const auto run = shown_run_status(in.link);
          std::optional<RunStatusView> view;
          if (run) view = run->view;
          items.push_back(
              TrayMenuItem::plain(with_detail(std::string(link_word(run)), link_status_text(view)), "link", false));
          // can_run_again holds only for an ended link that has a status, and shown_run_status
          // returns that status for every phase but Idle, so `run` has a value here. Renaming
          // needs a running link, so the two rows never appear together.
          if (can_run_again(in.link)) {
            items.push_back(TrayMenuItem::plain(std::string(run_again_label(run->view.error)), "run-again", true));
          } else if (can_rename(in.link)) {
            items.push_back(TrayMenuItem::plain("Rename This Computer\u2026", "rename", true));
          }
        }
      },
      in.account.state.status);
}

std::string_view failed_turn_detail(HardwareSensorsTurn turn) {
  switch (turn) {
    case HardwareSensorsTurn::On: return "Couldn't turn on.";
    case HardwareSensorsTurn::Off: return "Couldn't turn off.";
    case HardwareSensorsTurn::None: return "";
  }
  return "";
}

// Adds nothing when there is no status or the state is Unspecified or Unsupported. Otherwise it
// adds one check row, followed by an update row when the state is Outdated.
void add_hardware_sensors(const std::optional<HardwareSensorsStatus>& status, std::vector<TrayMenuItem>& items) {
  if (!status) return;
  // Used in the Checking, Off, On and Outdated states; the other states that get a row show their
  // own text, and a failed turn is then not mentioned.
  const std::string_view failed = failed_turn_detail(status->failed_turn);
  struct Row {
    std::string_view detail;
    bool enabled;
    bool checked;
  };
  std::optional<Row> row;
  switch (status->state) {
    case HardwareSensorsState::Checking: row = Row{failed, false, false}; break;
    case HardwareSensorsState::Off: row = Row{failed, true, false}; break;
    case HardwareSensorsState::On: row = Row{failed, true, true}; break;
    // During a turn the check mark already shows the state being moved to, and the row is disabled
    // until the state changes.
    case HardwareSensorsState::TurningOn: row = Row{"Turning on\u2026", false, true}; break;
    case HardwareSensorsState::TurningOff: row = Row{"Turning off\u2026", false, false}; break;
    case HardwareSensorsState::OffAfterRestart: row = Row{"Restart Linux to finish.", false, false}; break;
    // Counts as turned on: the row stays checked and enabled.
    case HardwareSensorsState::NotWorking: row = Row{"Not working.", true, true}; break;
    case HardwareSensorsState::Outdated: row = Row{failed, true, true}; break;
    case HardwareSensorsState::Unspecified:
    case HardwareSensorsState::Unsupported: break;
  }
  if (!row) return;
  items.push_back(TrayMenuItem::check(with_detail("Hardware Sensors", row->detail), "hardware-sensors", row->enabled,
                                      row->checked));
  if (status->state == HardwareSensorsState::Outdated) {
    items.push_back(TrayMenuItem::plain("Update Hardware Sensors\u2026", "update-sensors", true));
  }
}

// An account with its deletion scheduled does not count as signed in here, although the menu
// offers it Sign Out.
bool signed_in(const AccountView& account) {
  return account.phase == AccountView::Phase::Known && std::holds_alternative<auth::SignedIn>(account.state.status);
}

}  // namespace

// An idle link yields none even if it still holds a status, so a leftover status is not shown.
std::optional<RunStatus> shown_run_status(const LinkView& link) {
  if (link.phase == LinkView::Phase::Idle) return std::nullopt;
  return link.status;
}

// `link.status` is tested before it is dereferenced, so the order of the conditions matters. An
// ended link without a status cannot be run again.
bool can_run_again(const LinkView& link) {
  return link.phase == LinkView::Phase::Ended && link.status && link.status->view.state == State::Stopped &&
         link.status->can_run_again;
}

// A link that is retrying qualifies as well as a connected one, but the status must already carry
// a computer id.
bool can_rename(const LinkView& link) {
  return link.phase == LinkView::Phase::Running && link.status && is_up_or_trying(*link.status) &&
         !link.status->computer_id.empty();
}

// True for the same four states in which add_hardware_sensors enables its row, so a change to one
// list needs the same change in the other.
bool can_turn_hardware_sensors(const std::optional<HardwareSensorsStatus>& status) {
  if (!status) return false;
  switch (status->state) {
    case HardwareSensorsState::Off:
    case HardwareSensorsState::On:
    case HardwareSensorsState::NotWorking:
    case HardwareSensorsState::Outdated: return true;
    default: return false;
  }
}

std::vector<TrayMenuItem> tray_menu(const TrayMenuInputs& in) {
  std::vector<TrayMenuItem> items;
  add_account_lines(in, items);
  items.push_back(TrayMenuItem::line());
  add_hardware_sensors(in.hardware_sensors, items);
  const auto& claude = in.claude_code_usage;
  // A usage state other than Off or On gets no row, even when it is known. A last error is
  // appended to the label but leaves the row enabled.
  if (claude.known && (claude.state == ClaudeCodeUsageState::Off || claude.state == ClaudeCodeUsageState::On)) {
    std::string label = "Claude Code Usage";
    if (claude.last_error) label = with_detail(label, error_message(*claude.last_error));
    items.push_back(TrayMenuItem::check(label, "claude-code-usage", true, claude.state == ClaudeCodeUsageState::On));
  }
  // The optional separates unknown from off: no value leaves the row out, while false shows it
  // unchecked.
  if (in.open_at_login)
    items.push_back(TrayMenuItem::check("Open at Login", "start-at-login", true, *in.open_at_login));
  // The phase is tested first so that the account's state counts only once it is known. Sign Out
  // also stays available while a deletion is scheduled, next to the "keeping" row.
  if (in.account.phase == AccountView::Phase::Known &&
      (std::holds_alternative<auth::SignedIn>(in.account.state.status) ||
       std::holds_alternative<auth::DeletionScheduled>(in.account.state.status))) {
    items.push_back(TrayMenuItem::plain("Sign Out", "sign-out", true));
  }
  items.push_back(TrayMenuItem::line());
  items.push_back(TrayMenuItem::plain("Quit BRIVANE Companion", "quit", true));
  return items;
}

// With no status to show, the view stays empty and the tooltip rests on the sign-in state alone.
std::string tray_menu_tooltip(const TrayMenuInputs& in) {
  const auto run = shown_run_status(in.link);
  std::optional<RunStatusView> view;
  if (run) view = run->view;
  return tray_tooltip(signed_in(in.account), view);
}

// Only Linked counts: Connecting and Retrying give false, as does an idle link whatever status it
// holds.
bool tray_linked(const TrayMenuInputs& in) {
  const auto run = shown_run_status(in.link);
  return run && run->view.state == State::Linked;
}

}  // namespace brivane_companion

/*
 * Checks the tray's menu, tooltip, icon and action guards as values, with no tray running. Small
 * builders make account and link views, a test puts them into TrayMenuInputs, and lines() turns
 * the resulting items into strings that are compared as text. Inputs start out empty: account not
 * yet known, link idle, no sensors, usage unknown, no login item, so a row appears only when a
 * test asks for its input. Tests that pick rows by position use a signed-out account, because its
 * rows at the top are fixed in number and it shows no link rows.
 */
#include "apps/companion/src/shell/tray_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brivane_companion {
namespace {

namespace auth = brivane_core::auth;
using brivane_core::CoreError;
using brivane_core::DomainErrorCode;
using brivane_core::companion::HardwareSensorsState;
using brivane_core::companion::HardwareSensorsStatus;
using brivane_core::companion::HardwareSensorsTurn;
using brivane_core::companion::claude_code::ClaudeCodeUsageState;
using State = RunStatusView::State;

// One line per item: "label|id|enabled|checked" ("-" for a separator), so a table reads
// like the menu.
std::vector<std::string> lines(const std::vector<TrayMenuItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) {
    // A separator carries no label, id or check, so it is written and skipped before those fields
    // are read.
    if (item.separator) {
      out.push_back("-");
      continue;
    }
    // Presence is asked before the value, since an absent check means a plain item while false
    // means an unchecked one. For example check("Open at Login", "start-at-login", true, false)
    // reads "Open at Login|start-at-login|on|unchecked".
    std::string check = !item.checked ? "plain" : (*item.checked ? "checked" : "unchecked");
    out.push_back(item.label + "|" + std::string(item.id) + "|" + (item.enabled ? "on" : "off") + "|" + check);
  }
  return out;
}

AccountView known(auth::AccountStatus status) { return {AccountView::Phase::Known, {status, std::nullopt}, {}}; }
// The email becomes the label of the account row. The account id equals the one running() and
// ended() give their links, so account and link agree.
AccountView signed_in_as(std::string email) {
  auth::AccountProfile profile;
  profile.email = std::move(email);
  return known(auth::SignedIn{"acct-1", profile});
}

// The default id is not empty, so the computer counts as registered. Tests pass "" for the time
// before registration, when renaming is not offered.
RunStatus status_of(State state, std::string computer_id = "AAAAAAAAAAAAAAAAAAAAAA", bool again = false) {
  RunStatus status;
  status.view.state = state;
  status.computer_id = std::move(computer_id);
  status.can_run_again = again;
  return status;
}
// Pass nullopt for a run that has started but has not reported a status yet.
LinkView running(std::optional<RunStatus> status) { return {LinkView::Phase::Running, "acct-1", std::move(status)}; }
// Takes a status rather than an optional one, because an ended link holds the last status of its
// run.
LinkView ended(RunStatus status) { return {LinkView::Phase::Ended, "acct-1", std::move(status)}; }

const std::string kQuit = "Quit BRIVANE Companion|quit|on|plain";
const std::string kSignOut = "Sign Out|sign-out|on|plain";

// The two separators stay even when nothing stands between them, which is why most of these cases
// expect "-" twice in a row. Sign Out appears between them once there is an account, also one
// whose deletion is scheduled. A signed-in account adds a link row even though the link is still
// idle, and without a profile its label falls back to "Signed in".
TEST(TrayMenu, AccountLinesForEveryAccountState) {
  struct Case {
    const char* name;
    AccountView account;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"not yet", {}, {"Opening…|account|off|plain", "-", "-", kQuit}},
      {"opening", known(auth::Opening{}), {"Opening…|account|off|plain", "-", "-", kQuit}},
      {"nobody",
       known(auth::NoAccount{}),
       {"Not signed in|account|off|plain", "Sign In…|sign-in|on|plain", "-", "-", kQuit}},
      {"deletion scheduled",
       known(auth::DeletionScheduled{std::nullopt, 1, false}),
       {"Account deletion scheduled…|keeping|on|plain", "-", kSignOut, "-", kQuit}},
      {"signed in without profile",
       known(auth::SignedIn{"acct-1", std::nullopt}),
       {"Signed in|account|off|plain", "Connecting…|link|off|plain", "-", kSignOut, "-", kQuit}},
      {"states failed",
       {AccountView::Phase::Failed, {}, CoreError::storage("disk")},
       {"Something went wrong. Restart the app. — " + std::string(error_message(CoreError::storage("disk"))) +
            "|account|off|plain",
        "-", "-", kQuit}},
  };
  for (const auto& c : cases) {
    TrayMenuInputs in;
    in.account = c.account;
    EXPECT_EQ(lines(tray_menu(in)), c.want) << c.name;
  }
}

// Each status gives a word, such as "Connected" or "Offline", then a detail after a dash. The
// rename row needs a running link with a registered computer, and the run-again row an ended link
// that may run again.
TEST(TrayMenu, LinkLinesForEveryRunState) {
  RunStatus linked = status_of(State::Linked);
  linked.view.readings = 5;
  RunStatus retrying = status_of(State::Retrying);
  retrying.view.retry_at_ms = 1'700'000'000'000;
  // The expected detail comes from link_status_text itself, so these cases check how the menu
  // joins word and detail and do not fix the detail's wording.
  const std::string retry_text = link_status_text(retrying.view);
  RunStatus removed = status_of(State::Stopped, "AAAAAAAAAAAAAAAAAAAAAA", true);
  // This error alone turns the label "Connect Again" into "Add This Computer Again"; the id stays
  // "run-again" for both.
  removed.view.error = CoreError::domain(DomainErrorCode::ComputerRemoved, 404);
  RunStatus stopped_for_good = status_of(State::Stopped, "AAAAAAAAAAAAAAAAAAAAAA", false);
  // The empty computer id shows that running again does not depend on the computer being
  // registered.
  RunStatus stopped_again = status_of(State::Stopped, "", true);
  struct Case {
    const char* name;
    LinkView link;
    std::vector<std::string> want;  // the lines after the account's label
  };
  const std::vector<Case> cases = {
      {"idle", {}, {"Connecting…|link|off|plain"}},
      {"running, no status yet", running(std::nullopt), {"Connecting…|link|off|plain"}},
      {"connecting",
       running(status_of(State::Connecting)),
       {"Connecting…|link|off|plain", "Rename This Computer…|rename|on|plain"}},
      {"linked",
       running(linked),
       {"Connected — Sending 5 readings|link|off|plain", "Rename This Computer…|rename|on|plain"}},
      {"retrying",
       running(retrying),
       {"Offline — " + retry_text + "|link|off|plain", "Rename This Computer…|rename|on|plain"}},
      {"retrying before registration",
       running(status_of(State::Retrying, "")),
       {"Offline — " + link_status_text(status_of(State::Retrying, "").view) + "|link|off|plain"}},
      {"computer removed",
       ended(removed),
       {"Not connected — " + link_status_text(removed.view) + "|link|off|plain",
        "Add This Computer Again|run-again|on|plain"}},
      {"stopped, may run again",
       ended(stopped_again),
       {"Not connected — " + link_status_text(stopped_again.view) + "|link|off|plain",
        "Connect Again|run-again|on|plain"}},
      {"stopped for good",
       ended(stopped_for_good),
       {"Not connected — " + link_status_text(stopped_for_good.view) + "|link|off|plain"}},
  };
  for (const auto& c : cases) {
    TrayMenuInputs in;
    in.account = signed_in_as("ada@example.com");
    in.link = c.link;
    // A copy, because the cases are const and the row changes below are made in place.
    auto want = c.want;
    // A detail that is empty leaves the word alone.
    for (auto& line : want) {
      // The table always writes the dash, also before a detail that turns out empty. "Not
      // connected — |link|off|plain" then becomes "Not connected|link|off|plain"; a row with a
      // detail does not contain this text and stays as it is.
      const std::string empty_detail = " — |";
      if (auto at = line.find(empty_detail); at != std::string::npos) line.replace(at, empty_detail.size(), "|");
    }
    // The rows around the link are the same for every case, so they are added here: the account in
    // front, then separator, Sign Out, separator and Quit behind.
    want.insert(want.begin(), "ada@example.com|account|off|plain");
    for (const auto& tail : {std::string("-"), kSignOut, std::string("-"), kQuit}) want.push_back(tail);
    EXPECT_EQ(lines(tray_menu(in)), want) << c.name;
  }
}

// The tooltip takes the status word without its detail: five readings appear in the menu row but
// not here. With an idle link there is no status to show, and the app's name stands alone.
TEST(TrayMenu, TooltipAndIconFollowTheShownStatus) {
  TrayMenuInputs in;
  in.account = signed_in_as("ada@example.com");
  RunStatus linked = status_of(State::Linked);
  linked.view.readings = 5;
  in.link = running(linked);
  EXPECT_TRUE(tray_linked(in));
  EXPECT_EQ(tray_menu_tooltip(in), "BRIVANE Companion · Connected");
  in.link = running(status_of(State::Retrying));
  EXPECT_FALSE(tray_linked(in));
  EXPECT_EQ(tray_menu_tooltip(in), "BRIVANE Companion · Offline");
  in.account = known(auth::NoAccount{});
  in.link = {};
  EXPECT_EQ(tray_menu_tooltip(in), "BRIVANE Companion");
}

// The check mark follows where the sensors are heading: TurningOn is already checked and
// TurningOff already unchecked, both disabled until the turn is over. A failed turn is told only
// in a settled state, so TurningOn with an earlier failure to turn on still reads "Turning on…".
// Outdated adds a second row for the update.
TEST(TrayMenu, HardwareSensorsItemForEveryState) {
  struct Case {
    HardwareSensorsState state;
    HardwareSensorsTurn failed;
    std::vector<std::string> want;  // between the two separators
  };
  const std::string on_fail = "Hardware Sensors — Couldn't turn on.";
  const std::vector<Case> cases = {
      {HardwareSensorsState::Unspecified, HardwareSensorsTurn::None, {}},
      {HardwareSensorsState::Unsupported, HardwareSensorsTurn::None, {}},
      {HardwareSensorsState::Checking, HardwareSensorsTurn::None, {"Hardware Sensors|hardware-sensors|off|unchecked"}},
      {HardwareSensorsState::Off, HardwareSensorsTurn::None, {"Hardware Sensors|hardware-sensors|on|unchecked"}},
      {HardwareSensorsState::Off, HardwareSensorsTurn::On, {on_fail + "|hardware-sensors|on|unchecked"}},
      {HardwareSensorsState::On,
       HardwareSensorsTurn::Off,
       {"Hardware Sensors — Couldn't turn off.|hardware-sensors|on|checked"}},
      {HardwareSensorsState::TurningOn,
       HardwareSensorsTurn::On,
       {"Hardware Sensors — Turning on…|hardware-sensors|off|checked"}},
      {HardwareSensorsState::TurningOff,
       HardwareSensorsTurn::None,
       {"Hardware Sensors — Turning off…|hardware-sensors|off|unchecked"}},
      {HardwareSensorsState::OffAfterRestart,
       HardwareSensorsTurn::None,
       {"Hardware Sensors — Restart Linux to finish.|hardware-sensors|off|unchecked"}},
      {HardwareSensorsState::NotWorking,
       HardwareSensorsTurn::None,
       {"Hardware Sensors — Not working.|hardware-sensors|on|checked"}},
      {HardwareSensorsState::Outdated,
       HardwareSensorsTurn::None,
       {"Hardware Sensors|hardware-sensors|on|checked", "Update Hardware Sensors…|update-sensors|on|plain"}},
  };
  for (const auto& c : cases) {
    TrayMenuInputs in;
    in.account = known(auth::NoAccount{});
    in.hardware_sensors = HardwareSensorsStatus{3, c.state, c.failed};
    auto got = lines(tray_menu(in));
    // The signed-out menu begins with "Not signed in", "Sign In…" and a separator, and ends with a
    // separator and Quit. Cutting three rows in front and two behind leaves the sensors' rows; for
    // Unsupported the menu has just those five rows, so the range is empty.
    std::vector<std::string> middle(got.begin() + 3, got.end() - 2);
    EXPECT_EQ(middle, c.want) << state_name(c.state);
  }
}

// Row 3 is the first one after the signed-out account's two rows and the separator. Whatever
// stands there tells whether the usage item was left out.
TEST(TrayMenu, ClaudeCodeUsageAndOpenAtLogin) {
  TrayMenuInputs in;
  in.account = known(auth::NoAccount{});
  in.open_at_login = true;
  // Known, but with nothing to switch: the usage item is left out and the login item moves up to
  // row 3.
  for (auto state : {ClaudeCodeUsageState::Unspecified, ClaudeCodeUsageState::NotInstalled}) {
    in.claude_code_usage = {true, state, std::nullopt};
    EXPECT_EQ(lines(tray_menu(in))[3], "Open at Login|start-at-login|on|checked");
  }
  // The state says On, yet the item stays hidden, because `known` decides first.
  in.claude_code_usage = {false, ClaudeCodeUsageState::On, std::nullopt};  // no read has succeeded yet
  EXPECT_EQ(lines(tray_menu(in))[3], "Open at Login|start-at-login|on|checked");
  // False still shows the item, unchecked; only an absent value would leave it out.
  in.open_at_login = false;
  in.claude_code_usage = {true, ClaudeCodeUsageState::On, std::nullopt};
  EXPECT_EQ(lines(tray_menu(in)),
            (std::vector<std::string>{"Not signed in|account|off|plain", "Sign In…|sign-in|on|plain", "-",
                                      "Claude Code Usage|claude-code-usage|on|checked",
                                      "Open at Login|start-at-login|on|unchecked", "-", kQuit}));
  // The text of the last failed change joins the label, and the item stays enabled so that the
  // user can try again.
  const CoreError failure = CoreError::domain(DomainErrorCode::ClaudeCodeNotInstalled, 0);
  in.claude_code_usage = {true, ClaudeCodeUsageState::Off, failure};
  EXPECT_EQ(lines(tray_menu(in))[3],
            "Claude Code Usage — " + std::string(error_message(failure)) + "|claude-code-usage|on|unchecked");
}

// An action's id may arrive after the menu has changed, so the guards are asked with the link or
// sensor state directly, without building a menu.
TEST(TrayMenu, GuardsOfTheActions) {
  // A default link is Idle, which has no run to repeat.
  EXPECT_FALSE(can_run_again({}));
  EXPECT_FALSE(can_run_again(running(status_of(State::Stopped, "x", true))));  // still Running
  EXPECT_FALSE(can_run_again(ended(status_of(State::Stopped, "x", false))));
  EXPECT_TRUE(can_run_again(ended(status_of(State::Stopped, "x", true))));
  // Renaming needs three things at once: a running link, a status that has arrived, and a computer
  // id in it. The first three checks each lack one of them; the fourth has them all, and being
  // offline does not stop it.
  EXPECT_FALSE(can_rename(running(status_of(State::Retrying, ""))));
  EXPECT_FALSE(can_rename(running(std::nullopt)));
  EXPECT_FALSE(can_rename(ended(status_of(State::Stopped))));
  EXPECT_TRUE(can_rename(running(status_of(State::Retrying))));
  // In these states a turn is under way, waits for a restart, or is not possible at all.
  for (auto state : {HardwareSensorsState::Checking, HardwareSensorsState::TurningOn, HardwareSensorsState::TurningOff,
                     HardwareSensorsState::OffAfterRestart, HardwareSensorsState::Unsupported}) {
    EXPECT_FALSE(can_turn_hardware_sensors(HardwareSensorsStatus{1, state, HardwareSensorsTurn::None}))
        << state_name(state);
  }
  // NotWorking and Outdated sensors can still be turned, so the user can switch them off.
  for (auto state : {HardwareSensorsState::Off, HardwareSensorsState::On, HardwareSensorsState::NotWorking,
                     HardwareSensorsState::Outdated}) {
    EXPECT_TRUE(can_turn_hardware_sensors(HardwareSensorsStatus{1, state, HardwareSensorsTurn::None}))
        << state_name(state);
  }
  EXPECT_FALSE(can_turn_hardware_sensors(std::nullopt));
}

}  // namespace
}  // namespace brivane_companion

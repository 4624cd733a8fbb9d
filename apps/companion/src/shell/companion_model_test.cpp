/*
 * Feeds CompanionModel events in an order the running app could produce and compares the returned
 * effects, mostly as whole lists, so that both their choice and their order are fixed. The effects
 * are plain values with an equality, so no window, bridge or core task takes part. A call whose
 * result is discarded only brings the model into the state the next call needs, which makes the
 * lines within a test depend on each other. Where log lines matter, the capture is created before
 * the model.
 */
#include "apps/companion/src/shell/companion_model.h"

#include <gtest/gtest.h>

#include "core/log-file/src/capturing_logger.h"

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
namespace fx = effect;

auth::AccountState nobody() { return {auth::NoAccount{}, std::nullopt}; }
auth::AccountState signed_in(std::string id, std::optional<std::string> email = std::nullopt) {
  std::optional<auth::AccountProfile> profile;
  if (email) {
    profile.emplace();
    profile->email = email;
  }
  return {auth::SignedIn{std::move(id), profile}, std::nullopt};
}
// An empty `computer` gives a status without a registered computer, for which the rename item has
// no effect. The view's error is not set here; a test that needs one adds it to the result.
RunStatus status(State state, std::string computer = "AAAAAAAAAAAAAAAAAAAAAA", bool again = false) {
  RunStatus s;
  s.view.state = state;
  s.computer_id = std::move(computer);
  s.can_run_again = again;
  return s;
}
// Looks at every position, so the welcome tests do not depend on the other effects that come
// along.
bool has_welcome(const Effects& effects) {
  for (const auto& e : effects) {
    if (std::holds_alternative<fx::OpenWelcome>(e)) return true;
  }
  return false;
}

TEST(CompanionModel, AStartOfItsOwnShowsNoWelcomeUntilTheAccountLeaves) {
  for (StartKind start : {StartKind::AtLogin, StartKind::JustUpdated, StartKind::UpdateNotApplied}) {
    CompanionModel model(start);
    EXPECT_FALSE(has_welcome(model.on_account_state(nobody())));
    // The second menu entry still offers signing in, so the account can be reached without the
    // welcome window.
    EXPECT_EQ(tray_menu(model.menu_inputs())[1].id, "sign-in");
    (void)model.on_account_state(signed_in("a"));
    EXPECT_TRUE(has_welcome(model.on_account_state(nobody())));  // signed out while running
  }
}

TEST(CompanionModel, APlainStartShowsTheWelcomeOnce) {
  CompanionModel model(StartKind::Plain);
  EXPECT_TRUE(has_welcome(model.on_account_state(nobody())));
  // The previous status is now NoAccount instead of none, and a repeated NoAccount opens no second
  // window.
  EXPECT_FALSE(has_welcome(model.on_account_state(nobody())));
}

TEST(CompanionModel, TheSameAccountKeepsItsRunAnotherStartsANewOne) {
  brivane_log::ScopedLogCapture logs;
  CompanionModel model(StartKind::Plain);
  EXPECT_EQ(model.on_account_state(signed_in("a")),
            (Effects{fx::CloseRenameWindow{}, fx::StartRun{"a"}, fx::RebuildMenu{}}));
  (void)model.on_link_state(status(State::Linked));
  // The id is still "a" and only the profile differs, so the run and its last status must survive;
  // only the menu is rebuilt.
  EXPECT_EQ(model.on_account_state(signed_in("a", "ada@example.com")), (Effects{fx::RebuildMenu{}}));
  EXPECT_TRUE(model.link().status.has_value());
  // Effects are carried out in order, so StopRun has to come before StartRun: the old account's
  // handle is dropped before the new run exists. The old status goes too, or b would be shown with
  // a's link.
  EXPECT_EQ(model.on_account_state(signed_in("b")),
            (Effects{fx::StopRun{}, fx::CloseRenameWindow{}, fx::StartRun{"b"}, fx::RebuildMenu{}}));
  EXPECT_EQ(model.link().account_id, "b");
  EXPECT_FALSE(model.link().status.has_value());
  EXPECT_TRUE(logs->has(brivane_log::Level::Info, "Companion: account signed in; running the link"));
}

TEST(CompanionModel, ARunThatMayNotRunAgainEndsAndRunAgainDoesNothing) {
  brivane_log::ScopedLogCapture logs;
  CompanionModel model(StartKind::Plain);
  (void)model.on_account_state(signed_in("a"));
  auto stopped = status(State::Stopped, "", false);
  stopped.view.error = CoreError::domain(DomainErrorCode::ComputerRemoved, 404);
  // Here the rename window closes before the run stops, the reverse of an account change;
  // comparing the whole list makes that order part of the test.
  EXPECT_EQ(model.on_link_state(stopped), (Effects{fx::CloseRenameWindow{}, fx::StopRun{}, fx::RebuildMenu{}}));
  EXPECT_EQ(model.link().phase, LinkView::Phase::Ended);
  for (const auto& item : tray_menu(model.menu_inputs())) EXPECT_NE(item.id, "run-again");
  // The model refuses the id by itself and does not rely on the menu leaving the item out.
  EXPECT_TRUE(model.on_menu_item("run-again", false).empty());
  EXPECT_EQ(model.link().phase, LinkView::Phase::Ended);
  EXPECT_TRUE(logs->has(brivane_log::Level::Warn,
                        "Companion: the link stopped: ComputerRemoved (HTTP 404) (can run again: false)"))
      << ::testing::PrintToString(logs->messages());
}

TEST(CompanionModel, AFailedRunCallEndsTheRunSoThatItCanRunAgain) {
  CompanionModel model(StartKind::Plain);
  (void)model.on_account_state(signed_in("a"));
  (void)model.on_link_call_failed(CoreError::unauthorized());
  ASSERT_TRUE(can_run_again(model.link()));
  // The new run takes its account id from the link, which kept it through the failure. No StopRun
  // comes first, because the failed call has already ended the run.
  EXPECT_EQ(model.on_menu_item("run-again", false), (Effects{fx::StartRun{"a"}, fx::RebuildMenu{}}));
  EXPECT_EQ(model.link().phase, LinkView::Phase::Running);
}

TEST(CompanionModel, RenameOnlyForARegisteredComputer) {
  CompanionModel model(StartKind::Plain);
  (void)model.on_account_state(signed_in("a"));
  (void)model.on_link_state(status(State::Retrying, ""));
  EXPECT_TRUE(model.on_menu_item("rename", false).empty());
  (void)model.on_link_state(status(State::Linked, "BBBBBBBBBBBBBBBBBBBBBB"));
  // The id is the one from the latest status, not from the earlier Retrying one, which had none.
  EXPECT_EQ(model.on_menu_item("rename", false), (Effects{fx::OpenRename{"BBBBBBBBBBBBBBBBBBBBBB"}}));
}

TEST(CompanionModel, HardwareSensorsAreIgnoredWhileCheckingOrTurning) {
  CompanionModel model(StartKind::Plain);
  // OffAfterRestart is listed beside the three states in progress: choosing the item has no effect
  // there either.
  for (auto state : {HardwareSensorsState::Checking, HardwareSensorsState::TurningOn, HardwareSensorsState::TurningOff,
                     HardwareSensorsState::OffAfterRestart}) {
    (void)model.on_hardware_sensors_state({4, state, HardwareSensorsTurn::None});
    EXPECT_TRUE(model.on_menu_item("hardware-sensors", false).empty()) << state_name(state);
  }
  (void)model.on_hardware_sensors_state({4, HardwareSensorsState::On, HardwareSensorsTurn::None});
  // The page id 4 goes from the status into the effect, so the turn reaches the page that
  // reported. The wanted value is the opposite of the current state: On gives false, and Off below
  // gives true.
  EXPECT_EQ(model.on_menu_item("hardware-sensors", false), (Effects{fx::TurnSensors{4, false}, fx::RebuildMenu{}}));
  (void)model.on_hardware_sensors_state({4, HardwareSensorsState::Off, HardwareSensorsTurn::Off});
  EXPECT_EQ(model.on_menu_item("hardware-sensors", false), (Effects{fx::TurnSensors{4, true}, fx::RebuildMenu{}}));
}

TEST(CompanionModel, SensorsTurnOnByThemselvesOnceAfterAnInstall) {
  CompanionModel model(StartKind::JustInstalled);
  EXPECT_EQ(model.on_hardware_sensors_state({2, HardwareSensorsState::Checking, HardwareSensorsTurn::None}),
            (Effects{fx::RebuildMenu{}}));
  // Checking is not a settled state, so it does not use up the one automatic turn-on.
  EXPECT_TRUE(model.sensors_check_pending());
  // Off is the first settled state after the install, so it gives the turn-on for page 2 and
  // clears the pending check.
  EXPECT_EQ(model.on_hardware_sensors_state({2, HardwareSensorsState::Off, HardwareSensorsTurn::None}),
            (Effects{fx::TurnSensors{2, true}, fx::RebuildMenu{}}));
  EXPECT_FALSE(model.sensors_check_pending());
  EXPECT_EQ(model.on_hardware_sensors_state({2, HardwareSensorsState::Off, HardwareSensorsTurn::On}),
            (Effects{fx::RebuildMenu{}}));  // a failed turn-on is not tried again by itself
}

TEST(CompanionModel, TheSameUsageReadTwiceIsOneLineAndOneRebuild) {
  brivane_log::ScopedLogCapture logs;
  CompanionModel model(StartKind::Plain);
  EXPECT_EQ(model.on_claude_code_usage_read(ClaudeCodeUsageState::Off), (Effects{fx::RebuildMenu{}}));
  EXPECT_TRUE(model.on_claude_code_usage_read(ClaudeCodeUsageState::Off).empty());
  // All lines of this target are compared at once, so a second line for the repeated read would
  // fail here.
  EXPECT_EQ(logs->lines_of("brivane_companion::companion"),
            std::vector<std::string>{"INFO Companion: Claude Code's usage is Off"});
  // A failed change is shown until a later change succeeds; an equal read keeps it.
  const CoreError failure = CoreError::storage("settings.json");
  (void)model.on_claude_code_usage_set(std::unexpected(failure));
  (void)model.on_claude_code_usage_read(ClaudeCodeUsageState::Off);
  EXPECT_EQ(model.menu_inputs().claude_code_usage.last_error, failure);
  (void)model.on_claude_code_usage_set(ClaudeCodeUsageState::On);
  EXPECT_EQ(model.menu_inputs().claude_code_usage.last_error, std::nullopt);
  // The state is On from the successful change, so the choice asks for false. Unlike the sensors
  // item, it gives no RebuildMenu.
  EXPECT_EQ(model.on_menu_item("claude-code-usage", false), (Effects{fx::SetClaudeCodeUsage{false}}));
  // A value from outside the enumeration counts as Unspecified.
  (void)model.on_claude_code_usage_read(static_cast<ClaudeCodeUsageState>(9));
  EXPECT_EQ(model.menu_inputs().claude_code_usage.state, ClaudeCodeUsageState::Unspecified);
}

TEST(CompanionModel, TheAccountsStreamEndingAsksForARestartAndStopsTheRun) {
  CompanionModel model(StartKind::Plain);
  (void)model.on_account_state(signed_in("a"));
  // The same stop and close as for an account change, but no StartRun follows, since no account is
  // left to run for.
  EXPECT_EQ(model.on_account_states_ended(CoreError{}),
            (Effects{fx::StopRun{}, fx::CloseRenameWindow{}, fx::RebuildMenu{}}));
  auto menu = tray_menu(model.menu_inputs());
  // Only the fixed beginning is compared; the error text after the dash is left open.
  EXPECT_TRUE(menu[0].label.starts_with("Something went wrong. Restart the app. \u2014 "));
  for (const auto& item : menu) EXPECT_NE(item.id, "sign-out");
}

TEST(CompanionModel, MenuChoicesWithoutAnAction) {
  brivane_log::ScopedLogCapture logs;
  CompanionModel model(StartKind::Plain);
  EXPECT_EQ(model.on_menu_item("quit", false), (Effects{fx::Quit{}}));
  // The current value comes from the argument and not from the model's state: true gives a request
  // for false.
  EXPECT_EQ(model.on_menu_item("start-at-login", true), (Effects{fx::SetOpenAtLogin{false}}));
  EXPECT_TRUE(model.on_menu_item("claude-code-usage", false).empty());  // no read has succeeded yet
  // "account" and "link" are handled like an unknown id: no effect and a warning that names the
  // id.
  for (std::string_view id : {"account", "link", "nonsense"}) {
    EXPECT_TRUE(model.on_menu_item(id, false).empty());
    EXPECT_TRUE(logs->has(brivane_log::Level::Warn, "Companion: the menu has no item " + std::string(id)));
  }
}

}  // namespace
}  // namespace brivane_companion

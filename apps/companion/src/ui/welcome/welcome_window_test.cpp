/*
 * Drives the window with Qt's test input and checks it from outside: what the page shows, which
 * signals come and when, where the focus goes and a few pixels. The window usually lives on the
 * stack; the close test takes a heap window from open_welcome_window instead, because closing
 * deletes it. Queued signals reach a spy only once posted events are sent, so tests of those
 * signals send them by hand. The wordmark tests move their own clock, and the last one runs
 * WordmarkClicks with no window.
 */
#include "apps/companion/src/ui/welcome/welcome_window.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "apps/companion/src/ui/pixel_os/button.h"
#include "apps/companion/src/ui/pixel_os/colors.h"
#include "apps/companion/src/ui/pixel_os/spinner.h"
#include "apps/companion/src/ui/testing/widget_probe.h"
#include "apps/companion/src/ui/welcome/wordmark_clicks.h"
#include "core/log-file/src/capturing_logger.h"

namespace brivane_companion::welcome {
namespace {

using pixel_os::Button;
using testing::buttons;
using testing::element;
using testing::texts;
using Strings = std::vector<std::string>;

const std::string kDeletion = "Your account will be deleted on March 3, 2027.";
const std::string kOffline = "You're offline. Check your connection and try again.";

// One row of the table: a view and what the page must show for it. The lists are compared whole,
// so an extra or misplaced text or button fails as well.
struct ViewCase {
  const char* label;  // the test's name
  const char* name;
  WelcomeView view;
  Strings texts;    // below the wordmark, top to bottom
  Strings buttons;  // "id: accessible name", left to right, top to bottom
  bool spinner;
};

class WelcomeViews : public ::testing::TestWithParam<ViewCase> {};

TEST_P(WelcomeViews, ShowTheirTextsButtonsAndIds) {
  const ViewCase& c = GetParam();
  WelcomeWindow window(WelcomeState{c.view, false});
  testing::show_and_settle(&window);
  EXPECT_EQ(view_name(window.state().view), c.name);
  EXPECT_NE(element(&window, "welcome"), nullptr);
  EXPECT_EQ(texts(&window), c.texts);
  // The wordmark is a button too and comes first on the page, so it heads the list in every case.
  Strings expected_buttons{"wordmark: BRIVANE"};
  expected_buttons.insert(expected_buttons.end(), c.buttons.begin(), c.buttons.end());
  EXPECT_EQ(buttons(&window), expected_buttons);
  EXPECT_EQ(element<pixel_os::Spinner>(&window, "spinner") != nullptr, c.spinner);
  EXPECT_EQ(element(&window, "environment"), nullptr);
  // findChildren also returns hidden buttons; the filter keeps the check to those the page shows.
  for (auto* button : window.findChildren<Button*>()) {
    if (button->isVisibleTo(&window)) {
      EXPECT_TRUE(button->isEnabled()) << button->objectName().toStdString();
    }
  }
}

// Covers the six views, with the optional errors both absent and present. In the keeping case the
// old error stays above the progress line and the button list is empty. The labels become test
// names, so they must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    EveryView, WelcomeViews,
    ::testing::Values(
        ViewCase{"Start",
                 "start",
                 StartView{},
                 {"Your computer, on BRIVANE", "Show CPU, memory and more on your displays."},
                 {"sign-in: Sign in"},
                 false},
        ViewCase{"StartWithSignOutReason",
                 "start",
                 StartView{"Your session expired. Sign in again."},
                 {"Your computer, on BRIVANE", "Show CPU, memory and more on your displays.",
                  "Your session expired. Sign in again."},
                 {"sign-in: Sign in"},
                 false},
        ViewCase{"BrowserOpened",
                 "browser-opened",
                 BrowserOpenedView{},
                 {"Continue in your browser"},
                 {"cancel: Cancel", "open-page-again: Open again"},
                 false},
        ViewCase{"SigningIn", "signing-in", SigningInView{}, {"Signing in…"}, {}, true},
        ViewCase{"FailedExpired", "failed", FailedView{}, {"Sign-in expired."}, {"try-again: Try again"}, false},
        ViewCase{"FailedWithError", "failed", FailedView{kOffline}, {kOffline}, {"try-again: Try again"}, false},
        ViewCase{"DeletionScheduled",
                 "deletion-scheduled",
                 DeletionScheduledView{kDeletion, std::nullopt, false},
                 {"Account deletion scheduled", kDeletion},
                 {"sign-out: Sign Out", "keep-account: Keep account"},
                 false},
        ViewCase{"DeletionScheduledKeepFailed",
                 "deletion-scheduled",
                 DeletionScheduledView{kDeletion, kOffline, false},
                 {"Account deletion scheduled", kDeletion, kOffline},
                 {"sign-out: Sign Out", "keep-account: Keep account"},
                 false},
        ViewCase{"DeletionScheduledKeeping",
                 "deletion-scheduled",
                 DeletionScheduledView{kDeletion, kOffline, true},
                 {"Account deletion scheduled", kDeletion, kOffline, "Keeping your account…"},
                 {},
                 true},
        ViewCase{"Done",
                 "done",
                 DoneView{},
                 {"You're all set", "Find BRIVANE Companion in the taskbar corner."},
                 {"done: Done"},
                 false}),
    [](const ::testing::TestParamInfo<ViewCase>& info) { return std::string(info.param.label); });

TEST(WelcomeWindow, FailureLinesAreTheFailureStyleAndButtonsHaveTheirKinds) {
  WelcomeWindow window(WelcomeState{DeletionScheduledView{kDeletion, kOffline, false}, false});
  testing::show_and_settle(&window);
  auto* failure = element<pixel_os::StyledText>(&window, "failure");
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->text().toStdString(), kOffline);
  EXPECT_EQ(failure->style().color, pixel_os::kFailureRed);
  EXPECT_EQ(element<Button>(&window, "sign-out")->kind(), pixel_os::ButtonKind::Secondary);
  EXPECT_EQ(element<Button>(&window, "keep-account")->kind(), pixel_os::ButtonKind::Primary);
}

// The badge must come before the view's own texts and survive show_view, which clears only what
// was added after the fixed children.
TEST(WelcomeWindow, SandboxBadgeShowsUnderTheWordmark) {
  WelcomeWindow window(WelcomeState{StartView{}, true});
  testing::show_and_settle(&window);
  auto* badge = element<pixel_os::StyledText>(&window, "environment");
  ASSERT_NE(badge, nullptr);
  EXPECT_EQ(badge->text(), "Sandbox");
  EXPECT_EQ(badge->font().pixelSize(), 11);
  EXPECT_EQ(badge->font().weight(), QFont::Bold);
  EXPECT_EQ(badge->style().color, pixel_os::kFailureRed);
  EXPECT_EQ(texts(&window).front(), "Sandbox");
  // The badge stays through a change of view.
  window.show_view(DoneView{});
  EXPECT_NE(element(&window, "environment"), nullptr);
}

TEST(WelcomeWindow, EveryEnvironmentButProdIsASandbox) {
  EXPECT_FALSE(is_sandbox_environment("prod"));
  // Near misses of "prod" count as sandboxes: another case, a trailing space and an empty name.
  for (const char* name : {"sandbox", "Prod", "prod ", "", "staging"})
    EXPECT_TRUE(is_sandbox_environment(name)) << name;
}

// The focused button is removed along with its view. The page must then take the focus, so that
// the next Tab starts from the top and reaches the first new button.
TEST(WelcomeWindow, FocusInsideAReplacedViewReturnsToThePage) {
  WelcomeWindow window(WelcomeState{StartView{}, false});
  testing::show_and_settle(&window);
  // hasFocus is true only in the active window, so the test waits for activation before it sends
  // keys.
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QTest::keyClick(&window, Qt::Key_Tab);
  ASSERT_TRUE(element(&window, "sign-in")->hasFocus());
  window.show_view(BrowserOpenedView{});
  EXPECT_EQ(window.focusWidget(), element(&window, "welcome"));
  QTest::keyClick(&window, Qt::Key_Tab);
  EXPECT_TRUE(element(&window, "cancel")->hasFocus());
}

TEST(WelcomeWindow, WordmarkIsDrawn160WideAboveTheView) {
  WelcomeWindow window(WelcomeState{StartView{}, false});
  testing::show_and_settle(&window);
  auto* wordmark = element(&window, "wordmark");
  ASSERT_NE(wordmark, nullptr);
  // The window gives only the width, 160; the height of 111 comes from the wordmark itself.
  EXPECT_EQ(wordmark->size(), QSize(160, 111));
  EXPECT_LT(wordmark->mapTo(&window, QPoint()).y(), element(&window, "sign-in")->mapTo(&window, QPoint()).y());
}

// These four signals are emitted inside the click, so each count is checked at once, with no
// posted events sent.
TEST(WelcomeWindow, ButtonsReportTheUsersActions) {
  WelcomeWindow window(WelcomeState{StartView{}, false});
  testing::show_and_settle(&window);
  QSignalSpy sign_in(&window, &WelcomeWindow::sign_in_requested);
  QSignalSpy cancel(&window, &WelcomeWindow::cancel_requested);
  QSignalSpy open_again(&window, &WelcomeWindow::open_again_requested);
  QSignalSpy try_again(&window, &WelcomeWindow::try_again_requested);

  QTest::mouseClick(element(&window, "sign-in"), Qt::LeftButton);
  EXPECT_EQ(sign_in.count(), 1);
  // The window shows only what it is told: the entity moves it on.
  EXPECT_EQ(view_name(window.state().view), "start");

  window.show_view(BrowserOpenedView{});
  QTest::mouseClick(element(&window, "open-page-again"), Qt::LeftButton);
  QTest::mouseClick(element(&window, "cancel"), Qt::LeftButton);
  EXPECT_EQ(open_again.count(), 1);
  EXPECT_EQ(cancel.count(), 1);

  window.show_view(FailedView{});
  QTest::mouseClick(element(&window, "try-again"), Qt::LeftButton);
  EXPECT_EQ(try_again.count(), 1);
  // Trying again has its own signal and must not pass for a second sign-in.
  EXPECT_EQ(sign_in.count(), 1);
}

// Both signals are still waiting in the event queue after the two clicks: the counts stay 0 until
// sendPostedEvents delivers them, then reach 1 each.
TEST(WelcomeWindow, SignOutAndKeepAccountAreEmittedAfterTheClick) {
  WelcomeWindow window(WelcomeState{DeletionScheduledView{kDeletion, std::nullopt, false}, false});
  testing::show_and_settle(&window);
  QSignalSpy sign_out(&window, &WelcomeWindow::sign_out_requested);
  QSignalSpy keep(&window, &WelcomeWindow::keep_account_requested);
  QTest::mouseClick(element(&window, "keep-account"), Qt::LeftButton);
  QTest::mouseClick(element(&window, "sign-out"), Qt::LeftButton);
  EXPECT_EQ(keep.count(), 0);
  EXPECT_EQ(sign_out.count(), 0);
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(keep.count(), 1);
  EXPECT_EQ(sign_out.count(), 1);
}

TEST(WelcomeWindow, DoneClosesAndDeletesTheWindowWhichLogsItsClose) {
  brivane_log::ScopedLogCapture logs;
  auto opened = open_welcome_window(WelcomeState{DoneView{}, false});
  ASSERT_TRUE(opened.has_value()) << opened.error();
  // Turns null when the window is destroyed, which is how the deletion is seen below.
  QPointer<WelcomeWindow> window = *opened;
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->windowTitle(), "BRIVANE Companion");
  EXPECT_EQ(window->size(), QSize(400, 460));
  EXPECT_TRUE(logs->has(brivane_log::Level::Debug, "Companion: welcome window opened"));

  QTest::mouseClick(element(window.data(), "done"), Qt::LeftButton);
  // Closing only schedules the deletion. With no event loop running, the DeferredDelete events
  // have to be asked for by type.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.isNull());
  EXPECT_EQ(logs->lines_of("brivane_companion::welcome"),
            (Strings{"DEBUG Companion: welcome window opened", "DEBUG Companion: welcome window closed"}));
}

TEST(WelcomeWindow, KeyboardFocusMovesThroughTheButtonsInOrderWithTheBlueBorder) {
  WelcomeWindow window(WelcomeState{BrowserOpenedView{}, false});
  testing::show_and_settle(&window);
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  // The page holds the focus until the keyboard moves it.
  EXPECT_EQ(window.focusWidget(), element(&window, "welcome"));

  auto* cancel = element<Button>(&window, "cancel");
  auto* again = element<Button>(&window, "open-page-again");
  QTest::keyClick(&window, Qt::Key_Tab);
  EXPECT_TRUE(cancel->hasFocus());
  EXPECT_TRUE(cancel->shows_focus_border());
  // Taken while Cancel has the focus, so one image shows a focused and an unfocused border.
  const QImage first = testing::grab_image(&window);
  EXPECT_TRUE(testing::near_color(
      testing::pixel_at(first, testing::position_in(&window, cancel) + QPoint(cancel->width() / 2, 0)),
      pixel_os::kFocusBlue));
  EXPECT_TRUE(testing::near_color(
      testing::pixel_at(first, testing::position_in(&window, again) + QPoint(again->width() / 2, 0)), pixel_os::kInk));

  QTest::keyClick(&window, Qt::Key_Tab);
  EXPECT_TRUE(again->hasFocus());
  EXPECT_TRUE(again->shows_focus_border());
  EXPECT_FALSE(cancel->shows_focus_border());

  QSignalSpy open_again(&window, &WelcomeWindow::open_again_requested);
  QTest::keyClick(again, Qt::Key_Space);
  EXPECT_EQ(open_again.count(), 1);
}

TEST(WelcomeWindow, PixelsOfThePageAndThePrimaryButton) {
  WelcomeWindow window(WelcomeState{StartView{}, false});
  testing::show_and_settle(&window);
  const QImage shot = testing::grab_image(&window);
  EXPECT_TRUE(testing::near_color(testing::pixel_at(shot, {3, 3}), pixel_os::kPageBackground));
  // The window is 400 by 460, so this point is as far from the bottom right corner as {3, 3} is
  // from the top left: 399 - 3 and 459 - 3.
  EXPECT_TRUE(testing::near_color(testing::pixel_at(shot, {396, 456}), pixel_os::kPageBackground));
  auto* sign_in = element<Button>(&window, "sign-in");
  const QPoint at = testing::position_in(&window, sign_in);
  EXPECT_TRUE(testing::near_color(testing::pixel_at(shot, at + QPoint(6, 10)), pixel_os::kPrimaryYellow));
  EXPECT_TRUE(testing::near_color(testing::pixel_at(shot, at + QPoint(sign_in->width() / 2, 1)), pixel_os::kInk));
  // The hard shadow: 4 px of ink right under the face.
  for (int y : {48, 51}) {
    EXPECT_TRUE(testing::near_color(testing::pixel_at(shot, at + QPoint(sign_in->width() / 2, y)), pixel_os::kInk));
  }
  EXPECT_TRUE(
      testing::near_color(testing::pixel_at(shot, at + QPoint(sign_in->width() / 2, 53)), pixel_os::kPageBackground));
}

// Wordmark clicks, with a clock the test moves.
class WordmarkClicksInWindow : public ::testing::Test {
 protected:
  // set_clock comes before the first click, so no gap is measured against the real clock.
  WordmarkClicksInWindow() : window(WelcomeState{StartView{}, false}) {
    window.set_clock([this] { return now; });
    testing::show_and_settle(&window);
    switches = std::make_unique<QSignalSpy>(&window, &WelcomeWindow::environment_switch_requested);
  }
  // Moves the clock, clicks, then sends posted events, so a queued switch is already counted when
  // this returns.
  void click(std::chrono::milliseconds after) {
    now += after;
    QTest::mouseClick(element(&window, "wordmark"), Qt::LeftButton);
    QCoreApplication::sendPostedEvents();
  }

  // Declared before the window, whose clock reads it, so it is destroyed after the window; the
  // spy, declared last, goes first.
  WordmarkClicks::Clock::time_point now{std::chrono::hours(1)};
  WelcomeWindow window;
  std::unique_ptr<QSignalSpy> switches;
};

TEST_F(WordmarkClicksInWindow, TenQuickClicksGiveTwoSwitches) {
  for (int i = 1; i <= 10; ++i) {
    click(std::chrono::milliseconds(300));
    // Integer division gives the expected count: clicks 1 to 4 give 0, 5 to 9 give 1 and 10 gives
    // 2. The fifth click resets the count to zero, so the sixth begins a new run.
    EXPECT_EQ(switches->count(), i / 5) << "after click " << i;
  }
}

TEST_F(WordmarkClicksInWindow, TheSwitchIsAskedForAfterTheClick) {
  for (int i = 0; i < 4; ++i) click(std::chrono::milliseconds(100));
  // The fifth click is made by hand because click() would send the posted events and hide the
  // delay.
  now += std::chrono::milliseconds(100);
  QTest::mouseClick(element(&window, "wordmark"), Qt::LeftButton);
  EXPECT_EQ(switches->count(), 0);
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(switches->count(), 1);
}

TEST_F(WordmarkClicksInWindow, ClicksOutsideTheGreetingAreIgnoredAndLeaveTheCountAlone) {
  for (int i = 0; i < 3; ++i) click(std::chrono::milliseconds(100));
  const auto last = window.wordmark_clicks().last_click();
  window.show_view(BrowserOpenedView{});
  // Six clicks would be enough for a switch by themselves, and with the three before them the
  // second would complete five. The count of 3 and the unchanged last click show that none reached
  // WordmarkClicks.
  for (int i = 0; i < 6; ++i) click(std::chrono::milliseconds(100));
  EXPECT_EQ(switches->count(), 0);
  EXPECT_EQ(window.wordmark_clicks().count(), 3u);
  EXPECT_EQ(window.wordmark_clicks().last_click(), last);
}

// Tests the counting rule alone, at its limits: a gap of exactly 1 s is quick and one nanosecond
// more is not.
TEST(WordmarkClicks, GapsOfAtMostOneSecondCount) {
  using namespace std::chrono_literals;
  struct Case {
    const char* name;
    // A list of n gaps makes n + 1 clicks, so four gaps are the fewest that can reach five.
    std::vector<std::chrono::nanoseconds> gaps;  // before each click after the first
    int switches;
  };
  // The second case counts 1, 2, 3, then 1 after the long gap, and ends at 2. In the third the
  // count goes 1, 2, 1 and then up to 5. A negative gap is raised to zero, so the fourth case runs
  // straight to 5. The last case has nine clicks: the fifth asks for the switch and the four after
  // it reach only 4.
  const std::vector<Case> cases = {
      {"exactly 1 s apart", {1s, 1s, 1s, 1s}, 1},
      {"a pause of 1 s and 1 ns starts again", {1s, 1s, 1s + 1ns, 1s}, 0},
      {"the pause restarts at 1, four more reach five", {100ms, 2s, 100ms, 100ms, 100ms, 100ms}, 1},
      {"a clock that went back counts as quick", {-5s, 100ms, 100ms, 100ms}, 1},
      {"four quick clicks are not enough", {100ms, 100ms, 100ms}, 0},
      {"a sixth quick click counts one again", {100ms, 100ms, 100ms, 100ms, 100ms, 100ms, 100ms, 100ms}, 1},
  };
  for (const auto& c : cases) {
    WordmarkClicks clicks;
    auto now = WordmarkClicks::Clock::time_point(std::chrono::hours(1));
    int switches = clicks.click(now) ? 1 : 0;
    for (auto gap : c.gaps) {
      now += std::chrono::duration_cast<WordmarkClicks::Clock::duration>(gap);
      if (clicks.click(now)) ++switches;
    }
    EXPECT_EQ(switches, c.switches) << c.name;
  }
}

}  // namespace
}  // namespace brivane_companion::welcome

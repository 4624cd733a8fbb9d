/*
 * Drives the flow through its public calls with a fake launcher and a list of opened addresses,
 * then checks the view, the attempt number, the live handles and the log. Attempt numbers matter
 * throughout: starting adds one, dropping adds one, restarting a known page adds none. A table
 * covers the account states, and late results are replayed to show that they change nothing. The
 * last test puts the flow behind a real window and clicks its buttons.
 */
#include "apps/companion/src/ui/welcome/welcome_flow.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "apps/companion/src/ui/testing/widget_probe.h"
#include "apps/companion/src/ui/welcome/welcome.h"
#include "core/log-file/src/capturing_logger.h"

namespace brivane_companion::welcome {
namespace {

using Strings = std::vector<std::string>;

// The two texts differ, so a test can tell the sentence that is shown from the text that is
// logged.
const ShownError kOffline{"You're offline. Check your connection and try again.", "transport error: offline"};
const ShownError kExpiredSession{"Your session expired. Sign in again.", "domain error: SessionExpired"};
constexpr char kFirstAddress[] = "https://sign-in.example/authorize?state=one";
constexpr char kSecondAddress[] = "https://sign-in.example/authorize?state=two";
constexpr PageId kPage = 7;

// Counts the attempts started and the handles still alive, and keeps the restarts asked.
class FakeLauncher final : public SignInLauncher {
 public:
  // Counts itself in and out, so alive tells how many attempts still hold a running sign-in. It
  // refers to the launcher's counter and must not outlive the launcher.
  struct Handle final : SignInAttemptHandle {
    explicit Handle(int& alive) : alive(alive) { ++alive; }
    ~Handle() override { --alive; }
    int& alive;
  };
  std::unique_ptr<SignInAttemptHandle> watch_browser_sign_in() override {
    ++watches;
    return std::make_unique<Handle>(alive);
  }
  // Only records the request; a test gives the answer itself, when and if it wants to.
  void restart_browser_sign_in(PageId page, std::uint64_t attempt) override { restarts.push_back({page, attempt}); }

  int watches = 0;
  int alive = 0;
  std::vector<std::pair<PageId, std::uint64_t>> restarts;
};

class WelcomeFlowTest : public ::testing::Test {
 protected:
  std::string view() const { return std::string(view_name(flow.view())); }

  brivane_log::ScopedLogCapture logs;
  // Declared before the flow, which keeps a reference to it and whose last handle counts down in
  // it on destruction.
  FakeLauncher launcher;
  Strings opened;
  WelcomeFlow flow{launcher, [this](const std::string& address) { opened.push_back(address); }};
};

TEST_F(WelcomeFlowTest, SignInWaitsForTheAddressThenOpensItOnce) {
  EXPECT_EQ(view(), "start");
  flow.start_sign_in();
  EXPECT_EQ(view(), "browser-opened");
  EXPECT_EQ(flow.attempt(), 1u);
  EXPECT_EQ(launcher.watches, 1);
  // The view already says that the browser opened, yet no address is known at this point.
  EXPECT_TRUE(opened.empty());

  flow.on_sign_in_state(PageStarting{}, kPage);
  EXPECT_EQ(flow.page_id(), kPage);
  EXPECT_TRUE(opened.empty());
  flow.on_sign_in_state(PageWaiting{kFirstAddress}, kPage);
  // The second report of the same address must not open another tab.
  flow.on_sign_in_state(PageWaiting{kFirstAddress}, kPage);
  EXPECT_EQ(opened, Strings{kFirstAddress});

  flow.open_again();
  // The user's own request opens the address again, even though the flow has opened it before.
  EXPECT_EQ(opened, (Strings{kFirstAddress, kFirstAddress}));

  flow.on_sign_in_state(PageRedeeming{}, kPage);
  EXPECT_EQ(view(), "signing-in");
  flow.on_sign_in_state(PageEntered{}, kPage);
  // Finishing the page is not enough for the done view; that waits for the account's state.
  EXPECT_EQ(view(), "signing-in");
  flow.apply_account_state(AccountSignedIn{});
  EXPECT_EQ(view(), "done");
  EXPECT_FALSE(flow.has_attempt());
  EXPECT_EQ(launcher.alive, 0);
  // 1 from the start, 2 from dropping the attempt when the account signed in.
  EXPECT_EQ(flow.attempt(), 2u);
  // Opening the address and signing in add no lines of their own to the log.
  EXPECT_EQ(logs->lines_of("brivane_companion::welcome"), Strings{"INFO Companion: browser sign-in started"});
}

TEST_F(WelcomeFlowTest, OpenAgainBeforeAnyAddressDoesNothing) {
  // Tried without an attempt, and below with an attempt that has no address yet.
  flow.open_again();
  flow.start_sign_in();
  flow.open_again();
  EXPECT_TRUE(opened.empty());
}

TEST_F(WelcomeFlowTest, ExpiryThenTryAgainRestartsTheSamePageAndANewAddressOpens) {
  flow.start_sign_in();
  flow.on_sign_in_state(PageWaiting{kFirstAddress}, kPage);
  flow.on_sign_in_state(PageExpired{}, kPage);
  // Compared as a whole view, so an expiry must carry no sentence.
  EXPECT_EQ(flow.view(), WelcomeView{FailedView{}});

  flow.restart_sign_in();
  EXPECT_EQ(view(), "browser-opened");
  ASSERT_EQ(launcher.restarts.size(), 1u);
  // The restart names the page reported earlier and carries attempt 1, which its answer must bring
  // back.
  EXPECT_EQ(launcher.restarts[0], std::make_pair(kPage, std::uint64_t{1}));
  // Still one watch: the running one is kept and no second one is started.
  EXPECT_EQ(launcher.watches, 1);
  EXPECT_EQ(flow.attempt(), 1u);

  flow.on_restart_result(1, PageState{PageWaiting{kSecondAddress}});
  // The address in the answer differs from the first, so it opens without another click.
  EXPECT_EQ(opened, (Strings{kFirstAddress, kSecondAddress}));
  EXPECT_EQ(logs->lines_of("brivane_companion::welcome"),
            (Strings{"INFO Companion: browser sign-in started", "INFO Companion: the sign-in page expired",
                     "INFO Companion: browser sign-in restarted"}));
}

TEST_F(WelcomeFlowTest, ARestartResultAfterCancelIsDropped) {
  flow.start_sign_in();
  flow.on_sign_in_state(PageFailed{kOffline}, kPage);
  EXPECT_EQ(flow.view(), WelcomeView{FailedView{kOffline.sentence}});
  flow.restart_sign_in();
  // Kept from before the cancel, which moves the flow on from attempt 1 to attempt 2.
  const std::uint64_t asked = launcher.restarts.at(0).second;
  flow.cancel_sign_in();
  EXPECT_EQ(flow.view(), WelcomeView{StartView{}});
  EXPECT_EQ(launcher.alive, 0);

  // Both kinds of answer, a state and an error, come back with the old number and must be dropped.
  flow.on_restart_result(asked, PageState{PageWaiting{kSecondAddress}});
  flow.on_restart_result(asked, kOffline);
  EXPECT_EQ(flow.view(), WelcomeView{StartView{}});
  EXPECT_TRUE(opened.empty());
  EXPECT_TRUE(logs->has(brivane_log::Level::Warn, "Companion: the sign-in failed: transport error: offline"));
  EXPECT_TRUE(logs->has(brivane_log::Level::Info, "Companion: browser sign-in cancelled"));
  // A stale error is dropped before it is logged, not merely kept out of the view.
  EXPECT_FALSE(logs->mentions("restarting the sign-in failed"));
}

TEST_F(WelcomeFlowTest, AFailedRestartShowsItsErrorAndTheAttemptGoesOn) {
  flow.start_sign_in();
  flow.on_sign_in_state(PageExpired{}, kPage);
  flow.restart_sign_in();
  // The number is still current, so this error counts and is shown.
  flow.on_restart_result(flow.attempt(), kOffline);
  EXPECT_EQ(flow.view(), WelcomeView{FailedView{kOffline.sentence}});
  // Unlike a failed watch, a failed restart leaves the attempt in place, with its page ready for
  // another try.
  EXPECT_TRUE(flow.has_attempt());
  EXPECT_TRUE(
      logs->has(brivane_log::Level::Error, "Companion: restarting the sign-in failed: transport error: offline"));
}

TEST_F(WelcomeFlowTest, TryAgainAfterTheCallFailedStartsANewAttempt) {
  flow.start_sign_in();
  flow.on_sign_in_state(PageWaiting{kFirstAddress}, kPage);
  flow.on_sign_in_stream_end(kOffline);
  EXPECT_EQ(flow.view(), WelcomeView{FailedView{kOffline.sentence}});
  EXPECT_FALSE(flow.has_attempt());
  EXPECT_EQ(launcher.alive, 0);
  // Started as 1, then dropped as 2 when the call failed.
  EXPECT_EQ(flow.attempt(), 2u);

  // States still in flight for the dropped attempt change nothing.
  flow.on_sign_in_state(PageRedeeming{}, kPage);
  // Without the check for a running attempt this late state would have shown the signing-in view.
  EXPECT_EQ(view(), "failed");

  // Cleared so that the comparison below sees only what trying again logs.
  logs->clear();
  flow.restart_sign_in();
  EXPECT_EQ(launcher.watches, 2);
  // The dropped attempt took its page id with it, so there is a second watch and no restart.
  EXPECT_TRUE(launcher.restarts.empty());
  EXPECT_EQ(flow.attempt(), 3u);
  EXPECT_EQ(logs->lines_of("brivane_companion::welcome"), Strings{"INFO Companion: browser sign-in started"});

  // A normal end of the call changes nothing.
  flow.on_sign_in_stream_end(std::nullopt);
  EXPECT_TRUE(flow.has_attempt());
}

TEST_F(WelcomeFlowTest, AccountStatesMoveTheViewAsTheTableSays) {
  // One row of the table: a starting view, the account state that arrives and the view that must
  // follow.
  struct Step {
    const char* before;  // how the view is reached
    AccountInput state;
    WelcomeView after;
  };
  // Built once and used both for the input and for the expected view, so the two texts cannot
  // drift apart.
  const DeletionScheduledView scheduled{"Your account will be deleted on March 3, 2027.", kOffline.sentence, true};
  const std::vector<Step> steps = {
      {"start", AccountOpening{}, StartView{}},
      {"start", AccountNone{kExpiredSession}, StartView{kExpiredSession.sentence}},
      {"browser-opened", AccountNone{kExpiredSession}, BrowserOpenedView{}},
      {"signing-in", AccountNone{}, SigningInView{}},
      {"failed", AccountNone{}, FailedView{}},
      {"done", AccountNone{}, StartView{}},
      {"browser-opened", AccountDeletionScheduled{scheduled.deletion_sentence, kOffline, true}, scheduled},
      {"signing-in", AccountSignedIn{}, DoneView{}},
  };
  for (const auto& step : steps) {
    // Each row gets its own launcher and flow, so no view, number or handle carries over from the
    // row before.
    FakeLauncher fresh_launcher;
    WelcomeFlow fresh(fresh_launcher, [](const std::string&) {});
    const std::string before = step.before;
    // Every view but the first is reached through a started sign-in, so the rows that end an
    // attempt have one to end.
    if (before != "start") fresh.start_sign_in();
    if (before == "signing-in") fresh.on_sign_in_state(PageRedeeming{}, kPage);
    if (before == "failed") fresh.on_sign_in_state(PageExpired{}, kPage);
    if (before == "done") fresh.apply_account_state(AccountSignedIn{});
    // Makes sure the setup really reached the named view; otherwise the row would test something
    // else.
    ASSERT_EQ(view_name(fresh.view()), before);
    fresh.apply_account_state(step.state);
    EXPECT_EQ(fresh.view(), step.after) << "from " << before << " to " << view_name(step.after);
    // These two views end the attempt, so its handle must be gone as well.
    if (std::holds_alternative<DeletionScheduledView>(step.after) || std::holds_alternative<DoneView>(step.after)) {
      EXPECT_EQ(fresh_launcher.alive, 0);
    }
  }
}

TEST_F(WelcomeFlowTest, FailuresNeverReplaceDone) {
  flow.start_sign_in();
  flow.on_sign_in_state(PageWaiting{kFirstAddress}, kPage);
  flow.restart_sign_in();
  // Still 1, as restarting a known page keeps the number; signing in then moves it to 2.
  const std::uint64_t asked = flow.attempt();
  flow.apply_account_state(AccountSignedIn{});
  // Three ways for an error to arrive once done: from elsewhere, from the watched call and from a
  // restart that is now out of date.
  flow.show_failure(kOffline);
  flow.on_sign_in_stream_end(kOffline);
  flow.on_restart_result(asked, kOffline);
  EXPECT_EQ(flow.view(), WelcomeView{DoneView{}});

  // The counterpart: outside the done view the same failure is shown, even with no attempt
  // running.
  WelcomeFlow other(launcher, [](const std::string&) {});
  other.show_failure(kOffline);
  EXPECT_EQ(other.view(), WelcomeView{FailedView{kOffline.sentence}});
}

// The entity with its window: the buttons drive the flow and the window follows it.
TEST(Welcome, ButtonsDriveTheSignInAndTheWindowFollows) {
  // Shared with the entity, so the counts can still be read after the entity is destroyed.
  auto launcher = std::make_shared<FakeLauncher>();
  Strings opened;
  auto* window = new WelcomeWindow(WelcomeState{StartView{}, false});
  auto* welcome = new Welcome(window, launcher, [&](const std::string& address) { opened.push_back(address); });
  testing::show_and_settle(window);

  QTest::mouseClick(testing::element(window, "sign-in"), Qt::LeftButton);
  EXPECT_EQ(view_name(window->state().view), "browser-opened");
  EXPECT_EQ(launcher->watches, 1);
  welcome->on_sign_in_state(PageWaiting{kFirstAddress}, kPage);
  QTest::mouseClick(testing::element(window, "open-page-again"), Qt::LeftButton);
  // Once from the reported address and once from the click.
  EXPECT_EQ(opened, (Strings{kFirstAddress, kFirstAddress}));

  QTest::mouseClick(testing::element(window, "cancel"), Qt::LeftButton);
  EXPECT_EQ(view_name(window->state().view), "start");
  EXPECT_EQ(launcher->alive, 0);

  welcome->apply_account_state(AccountDeletionScheduled{"Your account will be deleted on March 3, 2027.", {}, false});
  // Set up before the click, because a spy records only what is emitted after it was made.
  QSignalSpy keep(welcome, &Welcome::keep_account_requested);
  QTest::mouseClick(testing::element(window, "keep-account"), Qt::LeftButton);
  // The window emits this request after the click, so the queued events are delivered before the
  // count is read.
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(keep.count(), 1);

  // Closing the window drops the entity and its attempt with it.
  welcome->apply_account_state(AccountNone{});
  // Having no account took the window from the scheduled deletion back to the start view, where
  // signing in is offered again.
  QTest::mouseClick(testing::element(window, "sign-in"), Qt::LeftButton);
  EXPECT_EQ(launcher->alive, 1);
  QPointer<Welcome> alive = welcome;
  window->close();
  // Delivers the deferred deletion of the closed window, which would otherwise stay queued without
  // an event loop.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(alive.isNull());
  // Destroying the entity destroys its flow and the attempt in it, so no cancel is needed to
  // release the handle.
  EXPECT_EQ(launcher->alive, 0);
}

}  // namespace
}  // namespace brivane_companion::welcome

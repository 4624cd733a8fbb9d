/*
 * Tests the accept loop with a listener whose first accepts fail and a clock moved by hand, so the
 * pause is checked to the millisecond without sleeping through it. The test follows the accept
 * count across two pauses, then aborts the loop and checks the closing and the log.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include "core/log-file/src/capturing_logger.h"
#include "core/src/account/browser_sign_in.h"
#include "core/src/net/testing_support.h"
#include "core/src/runtime/notify.h"
#include "core/src/runtime/runtime.h"

namespace brivane_core::auth {
namespace {

namespace asio = boost::asio;
using net::testing::eventually;

// Accepts fail `failures` times, then wait for ever; counts the accepts and the close.
class FailingListener final : public LoopbackListener {
 public:
  explicit FailingListener(int failures) : failures_(failures) {}

  std::uint16_t port() const override { return 1; }
  asio::awaitable<std::expected<std::unique_ptr<LoopbackConnection>, std::string>> accept() override {
    ++accepts;
    // Compared before it is decremented: with 2 failures, the first two calls see 2 and 1 and
    // fail, and the third sees 0 and waits.
    if (failures_-- > 0) co_return std::unexpected(std::string("Too many open files"));
    auto waiting = never_.wait();
    co_await std::move(waiting);
    co_return std::unexpected(std::string("woken"));
  }
  void close() override { closed = true; }

  // Atomic because the loop changes them on a runtime thread while the test reads them.
  std::atomic<int> accepts{0};
  std::atomic<bool> closed{false};

 private:
  int failures_;
  runtime::Notify never_;
};

TEST(LoopbackAccept, PausesAfterAFailedAcceptAndStopsWhenCancelled) {
  brivane_log::ScopedLogCapture logs;
  runtime::Runtime runtime({.worker_threads = 2, .blocking_threads = 1});
  runtime::ManualClock clock;
  FailingListener listener(2);
  std::atomic<int> served{0};

  auto loop = runtime::spawn(runtime.executor(), [&]() -> asio::awaitable<void> {
    auto accepting =
        accept_loopback_connections(listener, clock, 7, [&](std::unique_ptr<LoopbackConnection>) { ++served; });
    co_await std::move(accepting);
  });

  // Each failure waits 100 ms of the clock before the next accept.
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  EXPECT_EQ(listener.accepts, 1);
  // One millisecond short of the pause must leave the loop asleep; the next one wakes it.
  clock.advance(std::chrono::milliseconds(99));
  EXPECT_EQ(clock.sleepers(), 1u);
  EXPECT_EQ(listener.accepts, 1);
  clock.advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  EXPECT_EQ(listener.accepts, 2);
  clock.advance(std::chrono::milliseconds(100));
  // The third accept waits without sleeping on the clock, so the test polls the count instead of
  // waiting for a sleeper.
  EXPECT_TRUE(eventually([&] { return listener.accepts == 3; }));
  EXPECT_FALSE(listener.closed);

  loop.abort();
  // The listener is closed only as the cancelled loop winds up, so its end is awaited before
  // closed is read.
  EXPECT_TRUE(eventually([&] { return loop.is_finished(); }));
  EXPECT_TRUE(listener.closed);
  EXPECT_EQ(served, 0);
  EXPECT_THAT(logs->lines_of(kBrowserSignInTarget),
              testing::ElementsAre("WARN Browser sign-in page 7: accepting a connection failed: Too many open files",
                                   "WARN Browser sign-in page 7: accepting a connection failed: Too many open files",
                                   "DEBUG Browser sign-in page 7: stopped listening"));
}

}  // namespace
}  // namespace brivane_core::auth

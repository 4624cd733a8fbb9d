#include "core/src/runtime/abandoning_deadline.h"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <memory>
#include <thread>

#include "core/src/runtime/clock.h"
#include "core/src/runtime/oneshot.h"
#include "core/src/runtime/runtime.h"

namespace brivane_core::runtime {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// A wait that does not answer cancellation (as a name lookup does not): its cancellation
// slot is cut off, and it ends only when the test sends on its channel.
using DeafGate = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

asio::awaitable<void> deaf_wait(DeafGate& gate) {
  co_await gate.async_receive(asio::bind_cancellation_slot(asio::cancellation_slot(), asio::use_awaitable));
}

TEST(AbandoningDeadline, GivesTheWorksValueWhenItEndsFirst) {
  auto clock = std::make_shared<ManualClock>();
  Runtime rt({.worker_threads = 2});
  auto value = rt.block_on(
      with_abandoning_deadline<int>(clock, clock->now() + 1s, []() -> asio::awaitable<int> { co_return 5; }));
  EXPECT_EQ(value, 5);
}

TEST(AbandoningDeadline, AtTheDeadlineGivesNoneAndAbortsTheWork) {
  auto clock = std::make_shared<ManualClock>();
  Runtime rt({.worker_threads = 2});
  std::atomic<bool> work_went_on{false};
  // The work holds a sender that goes with it: the receiver hears when the work has ended.
  auto [work_alive, work_gone] = oneshot<bool>();
  auto work = [&work_went_on, clock, alive = std::move(work_alive)]() -> asio::awaitable<int> {
    co_await clock->sleep_for(1h);
    work_went_on = true;
    co_return 1;
  };
  std::thread driver([&] {
    ASSERT_TRUE(clock->wait_for_sleepers(2));  // the work's own sleep and the deadline
    clock->advance(3s);
  });
  auto value = rt.block_on(with_abandoning_deadline<int>(clock, clock->now() + 3s, std::move(work)));
  driver.join();
  EXPECT_EQ(value, std::nullopt);
  EXPECT_EQ(rt.block_on(work_gone.receive()), std::nullopt);
  EXPECT_FALSE(work_went_on.load());
  EXPECT_EQ(clock->sleepers(), 0u);
}

TEST(AbandoningDeadline, DoesNotWaitForWorkThatIgnoresCancellation) {
  auto clock = std::make_shared<ManualClock>();
  Runtime rt({.worker_threads = 2});
  auto gate = std::make_shared<DeafGate>(rt.executor(), 1);
  auto ended = std::make_shared<std::atomic<bool>>(false);
  auto work = [gate, ended]() -> asio::awaitable<int> {
    co_await deaf_wait(*gate);
    *ended = true;
    co_return 7;
  };
  std::thread driver([&] {
    ASSERT_TRUE(clock->wait_for_sleepers(1));
    clock->advance(2s);
  });
  auto value = rt.block_on(with_abandoning_deadline<int>(clock, clock->now() + 2s, std::move(work)));
  driver.join();
  EXPECT_EQ(value, std::nullopt);
  EXPECT_FALSE(ended->load());                               // still waiting, abandoned
  EXPECT_TRUE(gate->try_send(boost::system::error_code()));  // it ends by itself, later
}

}  // namespace
}  // namespace brivane_core::runtime

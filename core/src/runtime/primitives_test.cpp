// The runtime's primitives under concurrency: several worker threads, tasks racing each
// other, cancellation in the middle of waits.
#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>

#include <atomic>
#include <thread>

#include "core/src/runtime/channel.h"
#include "core/src/runtime/clock.h"
#include "core/src/runtime/gate.h"
#include "core/src/runtime/oneshot.h"
#include "core/src/runtime/runtime.h"
#include "core/src/runtime/spawn.h"
#include "core/src/runtime/task_tracker.h"
#include "core/src/runtime/time_limit.h"
#include "core/src/runtime/watch.h"

namespace brivane_core::runtime {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// ---- watch cell ----

TEST(WatchCell, SettingAnEqualValueWakesNobody) {
  WatchCell<int> cell(1);
  auto receiver = cell.subscribe();
  EXPECT_FALSE(cell.set(1));
  EXPECT_FALSE(receiver.has_changed());
  EXPECT_TRUE(cell.set(2));
  EXPECT_TRUE(receiver.has_changed());
  // Writing the 2 that is already there counts as no change: the result depends on the value, not
  // on whether a function was applied.
  EXPECT_FALSE(cell.modify([](int& v) { v = 2; }));
  EXPECT_TRUE(cell.modify([](int& v) { v = 3; }));
  EXPECT_EQ(receiver.borrow_and_update(), 3);
  EXPECT_FALSE(receiver.has_changed());
}

TEST(WatchCell, ReplacingWakesReceiversEvenWithAnEqualValue) {
  runtime::WatchCell<int> cell(1);
  auto receiver = cell.subscribe();
  // The result tells whether the value differs, as with set(), but here the receiver is marked as
  // changed in either case.
  EXPECT_FALSE(cell.replace(1));
  EXPECT_TRUE(receiver.has_changed());
  EXPECT_EQ(receiver.borrow_and_update(), 1);
  EXPECT_TRUE(cell.replace(2));
  EXPECT_EQ(receiver.borrow_and_update(), 2);
  EXPECT_FALSE(receiver.has_changed());
}

TEST(WatchCell, SeveralChangesBeforeALookCoalesceIntoTheNewest) {
  auto clock = std::make_shared<ManualClock>();
  Runtime rt({.worker_threads = 4});
  WatchCell<int> cell(0);
  auto receiver = cell.subscribe();
  // All 50 changes are made before the receiver first looks, so it should find one change, holding
  // 50.
  for (int i = 1; i <= 50; ++i) cell.set(i);
  std::thread driver([&] {
    // The clock moves only once the time limit is asleep on it, so the 1 s passes without real
    // waiting.
    ASSERT_TRUE(clock->wait_for_sleepers(1));
    clock->advance(1s);
  });
  auto seen = rt.block_on([&]() -> asio::awaitable<std::pair<int, bool>> {
    EXPECT_TRUE(co_await receiver.changed());
    int value = receiver.borrow_and_update();
    // Nothing newer: the next wait must not end on its own.
    bool woke = co_await with_time_limit(*clock, 1s, [&]() -> asio::awaitable<void> { co_await receiver.changed(); }());
    co_return std::pair{value, woke};
  }());
  driver.join();
  EXPECT_EQ(seen.first, 50);
  // False means that the limit ended the second wait; a leftover wake-up from the 50 changes would
  // have made it true.
  EXPECT_FALSE(seen.second);
}

TEST(WatchCell, AWaitingReceiverSeesEveryDistinctValueItWasWaitingFor) {
  Runtime rt({.worker_threads = 4});
  WatchCell<int> cell(0);
  auto receiver = cell.subscribe();
  std::thread writer([&] {
    for (int i = 1; i <= 2000; ++i) cell.set(i);
  });
  auto last = rt.block_on([&]() -> asio::awaitable<int> {
    int value = 0;
    int previous = 0;
    // The writer races this loop, so the test asks for rising values and not for all 2000 of them.
    // Only the last value ends the loop: if its wake-up were lost, the test would hang.
    while (value < 2000) {
      auto next = co_await receiver.next();
      EXPECT_TRUE(next.has_value());
      value = *next;
      EXPECT_GT(value, previous);  // never goes back, never repeats
      previous = value;
    }
    co_return value;
  }());
  writer.join();
  EXPECT_EQ(last, 2000);
}

TEST(WatchCell, DroppingTheCellEndsTheWaitWithFalse) {
  Runtime rt({.worker_threads = 2});
  auto cell = std::make_unique<WatchCell<std::string>>("a");
  auto receiver = cell->subscribe();
  // Shows that the task is running before the cell is destroyed. The reset may still come before
  // or during changed(), and both orders must give false.
  auto [started_tx, started_rx] = oneshot<bool>();
  auto waiting = spawn(rt.executor(), [&, tx = std::move(started_tx)]() mutable -> asio::awaitable<void> {
    tx.send(true);
    bool changed = co_await receiver.changed();
    EXPECT_FALSE(changed);
  });
  rt.block_on(started_rx.receive());
  cell.reset();
  rt.block_on(waiting.join());
}

// ---- one-shot slot ----

TEST(OneShot, HandsTheValueOverAcrossThreads) {
  Runtime rt({.worker_threads = 2});
  auto [sender, receiver] = oneshot<std::string>();
  // The send may come before or after the receive begins; the value must arrive either way.
  std::thread t([s = std::move(sender)]() mutable { s.send("hello"); });
  auto value = rt.block_on(receiver.receive());
  t.join();
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(*value, "hello");
}

TEST(OneShot, ADroppedSenderGivesNoValue) {
  Runtime rt({.worker_threads = 1});
  auto [sender, receiver] = oneshot<int>();
  { auto gone = std::move(sender); }
  // The sender died with the block above, which marked the slot as done, so this receive has
  // nothing to wait for.
  EXPECT_EQ(rt.block_on(receiver.receive()), std::nullopt);
}

TEST(OneShot, TheFirstOfSeveralSendersWinsAndTheWaitEndsWhenAllAreGone) {
  Runtime rt({.worker_threads = 2});
  {
    auto [first, receiver] = oneshot<int>();
    // The copy raises the sender count to 2. Its send stores the value and leaves 1; the send
    // through `first` then finds the slot done and only lowers the count to 0.
    OneShotSender<int> second = first;
    second.send(2);
    first.send(1);  // too late: dropped
    EXPECT_EQ(rt.block_on(receiver.receive()), 2);
  }
  {
    auto [first, receiver] = oneshot<int>();
    // Held by pointer so that the test decides when it ends. The count goes from 2 to 1 when
    // `first` is dropped, and to 0 at reset(), which marks the slot as done without a value.
    auto second = std::make_unique<OneShotSender<int>>(first);
    { auto gone = std::move(first); }
    EXPECT_EQ(receiver.try_take(), std::nullopt);  // one sender is left: not done yet
    second.reset();
    EXPECT_EQ(rt.block_on(receiver.receive()), std::nullopt);
  }
}

// ---- unbounded channel ----

TEST(UnboundedChannel, KeepsOrderFromEachSenderAndEndsWhenAllSendersAreGone) {
  Runtime rt({.worker_threads = 4});
  auto [sender, receiver] = unbounded_channel<std::pair<int, int>>();
  std::vector<std::thread> senders;
  for (int s = 0; s < 4; ++s) {
    // Each thread owns a copy of the sender, which goes when the thread ends. The original is
    // dropped below, or the receiving loop would never see the channel end.
    senders.emplace_back([s, tx = sender] {
      for (int i = 0; i < 500; ++i) EXPECT_TRUE(tx.send({s, i}));
    });
  }
  { auto last = std::move(sender); }
  auto counts = rt.block_on([&]() -> asio::awaitable<std::array<int, 4>> {
    // Holds the number expected next from each sender. Items of different senders may interleave,
    // but those of one sender must arrive as 0, 1, 2 and so on.
    std::array<int, 4> next{};
    while (auto item = co_await receiver.receive()) {
      EXPECT_EQ(item->second, next[item->first]);
      ++next[item->first];
    }
    co_return next;
  }());
  for (auto& t : senders) t.join();
  EXPECT_EQ(counts, (std::array<int, 4>{500, 500, 500, 500}));
}

TEST(UnboundedChannel, SendFailsOnceTheReceiverIsGone) {
  auto [sender, receiver] = unbounded_channel<int>();
  EXPECT_TRUE(sender.send(1));
  { auto gone = std::move(receiver); }
  EXPECT_FALSE(sender.send(2));
}

TEST(UnboundedChannel, ACancelledReceiveLosesNoValue) {
  auto clock = std::make_shared<ManualClock>();
  Runtime rt({.worker_threads = 2});
  auto [sender, receiver] = unbounded_channel<int>();
  std::thread driver([&] {
    ASSERT_TRUE(clock->wait_for_sleepers(1));
    clock->advance(1s);
  });
  // Nothing has been sent yet, so the limit cancels this receive and the result is empty.
  auto first = rt.block_on(with_time_limit(*clock, 1s, receiver.receive()));
  driver.join();
  EXPECT_FALSE(first.has_value());
  // Must reach the next receive, not vanish into the abandoned one.
  sender.send(42);
  EXPECT_EQ(rt.block_on(receiver.receive()), 42);
}

// ---- one-permit gate ----

TEST(OnePermitGate, OneHolderAtATime) {
  Runtime rt({.worker_threads = 8});
  OnePermitGate gate;
  // Counts the tasks now holding the permit, while `most` keeps the highest count ever seen.
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  std::vector<AbortHandle> tasks;
  for (int i = 0; i < 32; ++i) {
    tasks.push_back(spawn(rt.executor(), [&]() -> asio::awaitable<void> {
      for (int round = 0; round < 20; ++round) {
        auto permit = co_await gate.acquire();
        int now = ++inside;
        int seen = most.load();
        // Raises `most` without overwriting a larger count from another task. A failed exchange
        // reloads `seen`, and the loop stops once `seen` is at least `now`: with `now` 1 and
        // `most` 0 it stores 1, and later rounds with 1 change nothing.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);  // yield holding it
        // Lowered while the permit is still held, as the permit goes at the end of the round. The
        // other order would let the next holder count this task too.
        --inside;
      }
    }));
  }
  rt.block_on([&]() -> asio::awaitable<void> {
    for (auto& t : tasks) co_await t.join();
  }());
  EXPECT_EQ(most.load(), 1);
}

TEST(OnePermitGate, AWaiterCancelledWhileWaitingNeitherHoldsNorLosesThePermit) {
  auto clock = std::make_shared<ManualClock>();
  Runtime rt({.worker_threads = 4});
  OnePermitGate gate;
  // Taken before either task starts, so both of them have to wait.
  auto holder = gate.try_acquire();
  ASSERT_TRUE(holder.held());

  // A waiter that gives up after 1 s of the manual clock.
  auto [gave_up_tx, gave_up_rx] = oneshot<bool>();
  auto impatient = spawn(rt.executor(), [&, tx = std::move(gave_up_tx)]() mutable -> asio::awaitable<void> {
    // An empty result means that the limit passed before the gate gave a permit.
    auto permit = co_await with_time_limit(*clock, 1s, gate.acquire());
    tx.send(!permit.has_value());
  });
  // A second waiter that waits as long as it takes.
  auto [got_tx, got_rx] = oneshot<bool>();
  auto patient = spawn(rt.executor(), [&, tx = std::move(got_tx)]() mutable -> asio::awaitable<void> {
    auto permit = co_await gate.acquire();
    tx.send(permit.held());
  });

  // Only the impatient task's limit sleeps on the clock; the patient one waits on the gate alone.
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  clock->advance(1s);
  EXPECT_EQ(rt.block_on(gave_up_rx.receive()), true);
  EXPECT_FALSE(gate.try_acquire().held());  // still held by `holder`

  // If the cancelled waiter could swallow this wake-up, the patient one would wait for ever.
  holder.release();
  EXPECT_EQ(rt.block_on(got_rx.receive()), true);
  // The task sends its result while it still holds the permit, so the gate is sure to be free only
  // after the join.
  rt.block_on(patient.join());
  EXPECT_TRUE(gate.try_acquire().held());  // the patient waiter let go in turn
  rt.block_on(impatient.join());
}

TEST(OnePermitGate, AbortingTheHolderReleasesThePermit) {
  auto clock = std::make_shared<ManualClock>();
  Runtime rt({.worker_threads = 2});
  OnePermitGate gate;
  auto holder = spawn(rt.executor(), [&]() -> asio::awaitable<void> {
    auto permit = co_await gate.acquire();
    // This test never advances the clock, so only the abort can end the sleep.
    co_await clock->sleep_for(1h);
  });
  // The task sleeps only after acquire() has returned, so a sleeper proves that the permit is
  // taken.
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  EXPECT_FALSE(gate.try_acquire().held());
  holder.abort();
  // Waits for the aborted task to end, and its permit with it, before the gate is tried again.
  rt.block_on(holder.join());
  EXPECT_TRUE(gate.try_acquire().held());
}

// ---- spawn, abort, time limits, the manual clock ----

TEST(Spawn, AbortStopsATaskAtItsWait) {
  auto clock = std::make_shared<ManualClock>();
  Runtime rt({.worker_threads = 2});
  std::atomic<bool> reached_end{false};
  auto task = spawn(rt.executor(), [&]() -> asio::awaitable<void> {
    co_await clock->sleep_for(10s);
    reached_end = true;
  });
  // Makes sure that the abort meets the task in its sleep and not before it has started.
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  EXPECT_FALSE(task.is_finished());
  task.abort();
  rt.block_on(task.join());
  EXPECT_TRUE(task.is_finished());
  EXPECT_FALSE(reached_end.load());
  // The cancelled sleep must also leave the clock's count, or later waits for sleepers would be
  // misled.
  EXPECT_EQ(clock->sleepers(), 0u);
}

TEST(ManualClock, SleepersWakeOnlyWhenTheirDeadlineComes) {
  auto clock = std::make_shared<ManualClock>();
  Runtime rt({.worker_threads = 2});
  // One bit for each task: 1 for the short sleep and 2 for the long one, so 3 means that both
  // woke.
  std::atomic<int> woke{0};
  auto short_sleep = spawn(rt.executor(), [&]() -> asio::awaitable<void> {
    co_await clock->sleep_for(5s);
    woke |= 1;
  });
  auto long_sleep = spawn(rt.executor(), [&]() -> asio::awaitable<void> {
    // A nanosecond past the other deadline, so that advancing by exactly 5 s wakes one task and
    // not the other.
    co_await clock->sleep_for(5s + 1ns);
    woke |= 2;
  });
  // Both must be asleep before the clock moves, as a sleep begun later would count from the later
  // time.
  ASSERT_TRUE(clock->wait_for_sleepers(2));
  clock->advance(5s);
  rt.block_on(short_sleep.join());
  EXPECT_EQ(woke.load(), 1);
  EXPECT_FALSE(long_sleep.is_finished());
  clock->advance(1ns);
  rt.block_on(long_sleep.join());
  EXPECT_EQ(woke.load(), 3);
}

TEST(ManualClock, WallClockMovesWithAdvanceAndCanBeSet) {
  ManualClock clock(1'000);
  auto start = clock.now();
  clock.advance(1500ms);
  // The start of 1000 ms plus 1500 ms.
  EXPECT_EQ(clock.unix_ms(), 2'500);
  EXPECT_EQ(clock.now() - start, 1500ms);
  // Sets the wall clock back, while now() keeps the 1500 ms already passed: the two readings are
  // independent.
  clock.set_unix_ms(10);
  EXPECT_EQ(clock.unix_ms(), 10);
  EXPECT_EQ(clock.now() - start, 1500ms);
}

TEST(TimeLimit, GivesTheValueWhenTheOperationEndsFirst) {
  auto clock = std::make_shared<ManualClock>();
  Runtime rt({.worker_threads = 2});
  // The operation ends without suspending and the clock stands still, so the limit cannot pass
  // first.
  auto value = rt.block_on(with_time_limit(*clock, 1s, []() -> asio::awaitable<int> { co_return 5; }()));
  EXPECT_EQ(value, 5);
}

TEST(TimeLimit, CancelsTheOperationWhenTheLimitPasses) {
  auto clock = std::make_shared<ManualClock>();
  Runtime rt({.worker_threads = 2});
  std::thread driver([&] {
    ASSERT_TRUE(clock->wait_for_sleepers(2));  // the operation's own sleep and the limit
    // Reaches the limit of 3 s but not the end of the operation's hour.
    clock->advance(3s);
  });
  // For an operation without a value the result is a bool, false when the limit ended it.
  bool finished = rt.block_on(with_time_limit(*clock, 3s, clock->sleep_for(1h)));
  driver.join();
  EXPECT_FALSE(finished);
  EXPECT_EQ(clock->sleepers(), 0u);
}

// ---- task tracker ----

TEST(TaskTracker, SettleWaitsForTasksStartedWhileClosingAndReopensAfter) {
  auto clock = std::make_shared<ManualClock>();
  Runtime rt({.worker_threads = 4});
  TaskTracker tracker;
  std::atomic<int> ended{0};
  auto worker = [&](std::chrono::seconds how_long) {
    // `how_long` is captured by value because the parameter is gone by the time the task runs; the
    // rest are locals of the test.
    return [&, how_long]() -> asio::awaitable<void> {
      co_await clock->sleep_for(how_long);
      ++ended;
      // Wakes the test thread, which blocks below until the count leaves 0.
      ended.notify_all();
    };
  };
  tracker.spawn(rt.executor(), worker(1s));
  ASSERT_TRUE(clock->wait_for_sleepers(1));

  tracker.close();
  auto settled = spawn(rt.executor(), [&]() -> asio::awaitable<void> { co_await tracker.wait(); });
  // A task started after close() still counts.
  tracker.spawn(rt.executor(), worker(2s));
  ASSERT_TRUE(clock->wait_for_sleepers(2));
  EXPECT_EQ(tracker.len(), 2u);

  // At 1 s the first task is due, while the second, started at 0 with 2 s to sleep, has 1 s left.
  clock->advance(1s);
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  // One task is still running: the wait must not have ended.
  ended.wait(0);
  EXPECT_FALSE(settled.is_finished());

  // Brings the clock to 2 s, which ends the second task and with it the last reason for the
  // tracker to wait.
  clock->advance(1s);
  rt.block_on(settled.join());
  EXPECT_EQ(ended.load(), 2);
  EXPECT_EQ(tracker.len(), 0u);

  tracker.reopen();
  EXPECT_FALSE(tracker.is_closed());
  // An open, empty tracker does not count as settled.
  auto waits = spawn(rt.executor(), [&]() -> asio::awaitable<void> { co_await tracker.wait(); });
  EXPECT_FALSE(waits.is_finished());
  // Closing is enough to end the wait here, since no task is left to count.
  tracker.close();
  rt.block_on(waits.join());
}

TEST(TaskTracker, AnAbortedTaskStopsCounting) {
  auto clock = std::make_shared<ManualClock>();
  Runtime rt({.worker_threads = 2});
  TaskTracker tracker;
  auto handle = tracker.spawn(rt.executor(), [&]() -> asio::awaitable<void> { co_await clock->sleep_for(1h); });
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  EXPECT_EQ(tracker.len(), 1u);
  handle.abort();
  tracker.close();
  // The task's hour never passes, so this wait can end only if the abort took the task out of the
  // count.
  rt.block_on(tracker.wait());
  EXPECT_EQ(tracker.len(), 0u);
}

}  // namespace
}  // namespace brivane_core::runtime

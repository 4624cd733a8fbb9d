/*
 * Runs a real Runtime with small, fixed thread counts. block_on drives a coroutine from the test
 * thread and hands back its result or exception, while run_blocking moves a callable to a separate
 * pool and resumes the awaiting coroutine on a worker. Thread names and ids are captured inside
 * the coroutines and compared afterwards on the test thread.
 */
#include "core/src/runtime/runtime.h"

#include <gtest/gtest.h>

#include <boost/asio/this_coro.hpp>

#include <atomic>
#include <set>

#include "core/src/runtime/spawn.h"
#include "platform/thread_name.h"

namespace brivane_core::runtime {
namespace {

namespace asio = boost::asio;

TEST(Runtime, EveryThreadIsNamedBrivaneCore) {
  Runtime rt({.worker_threads = 3, .blocking_threads = 2});
  EXPECT_EQ(rt.worker_count(), 3u);
  std::string worker =
      rt.block_on([]() -> asio::awaitable<std::string> { co_return brivane_platform::current_thread_name(); }());
  EXPECT_EQ(worker, "brivane-core");
  std::string blocker = rt.block_on([&]() -> asio::awaitable<std::string> {
    co_return co_await rt.run_blocking([] { return brivane_platform::current_thread_name(); });
  }());
  EXPECT_EQ(blocker, "brivane-core");
}

TEST(Runtime, RunBlockingRunsOffTheWorkersAndResumesOnThem) {
  // One worker makes the id check exact: with two, the coroutine could resume on the other one and
  // ids[0] would differ from ids[2].
  Runtime rt({.worker_threads = 1, .blocking_threads = 1});
  auto ids = rt.block_on([&]() -> asio::awaitable<std::array<std::thread::id, 3>> {
    auto before = std::this_thread::get_id();
    auto during = co_await rt.run_blocking([] { return std::this_thread::get_id(); });
    auto after = std::this_thread::get_id();
    co_return std::array{before, during, after};
  }());
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_EQ(ids[0], ids[2]);
}

TEST(Runtime, RunBlockingWithoutValue) {
  Runtime rt({.worker_threads = 2});
  std::atomic<int> ran{0};
  rt.block_on([&]() -> asio::awaitable<void> { co_await rt.run_blocking([&] { ran = 7; }); }());
  EXPECT_EQ(ran.load(), 7);
}

TEST(Runtime, BlockOnRethrowsTheTasksException) {
  Runtime rt({.worker_threads = 1});
  EXPECT_THROW(rt.block_on([]() -> asio::awaitable<int> {
    throw std::runtime_error("boom");
    // This unreachable co_return makes the lambda a coroutine. Without it the throw would happen
    // while the argument is evaluated, and the test would pass without block_on ever running.
    co_return 1;
  }()),
               std::runtime_error);
}

TEST(Runtime, AnExceptionOfBlockingWorkReachesTheCallerNotThePoolThread) {
  Runtime rt({.worker_threads = 1, .blocking_threads = 1});
  EXPECT_THROW(rt.block_on([&]() -> asio::awaitable<int> {
    co_return co_await rt.run_blocking([]() -> int { throw std::runtime_error("disk on fire"); });
  }()),
               std::runtime_error);
  // The pool's one thread survived and still runs work.
  EXPECT_EQ(rt.block_on([&]() -> asio::awaitable<int> { co_return co_await rt.run_blocking([] { return 3; }); }()), 3);
}

TEST(Runtime, ManyTasksRunInParallelOnTheWorkers) {
  // The 64 tasks hold a thread for 2 ms each, 128 ms in total, so one worker is unlikely to take
  // them all.
  Runtime rt({.worker_threads = 4});
  std::mutex mutex;
  std::set<std::thread::id> seen;
  std::atomic<int> finished{0};
  std::vector<AbortHandle> handles;
  for (int i = 0; i < 64; ++i) {
    handles.push_back(spawn(rt.executor(), [&]() -> asio::awaitable<void> {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));  // real work, not a wait for a timer
      std::lock_guard lock(mutex);
      seen.insert(std::this_thread::get_id());
      ++finished;
      co_return;
    }));
  }
  rt.block_on([&]() -> asio::awaitable<void> {
    // The tasks use the mutex, set and counter by reference, so all must have ended before these
    // are read without the lock or destroyed.
    for (auto& h : handles) co_await h.join();
  }());
  EXPECT_EQ(finished.load(), 64);
  EXPECT_GT(seen.size(), 1u);
}

}  // namespace
}  // namespace brivane_core::runtime

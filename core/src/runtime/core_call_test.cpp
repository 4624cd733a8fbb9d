/*
 * Runs call() on a two-worker runtime while the test thread blocks in block_on(). The tests check
 * what crosses from the operation's strand to the awaiting task: a value, a plain completion or an
 * exception. The last one uses one-shot slots to fix the order of events, so that the caller is
 * gone before the operation can end.
 */
#include "core/src/runtime/core_call.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/src/runtime/oneshot.h"
#include "core/src/runtime/runtime.h"
#include "core/src/runtime/spawn.h"

namespace brivane_core::runtime {
namespace {

namespace asio = boost::asio;

TEST(CoreCall, GivesTheOperationsResultWithOrWithoutAValue) {
  Runtime rt({.worker_threads = 2});
  auto executor = rt.executor();
  EXPECT_EQ(rt.block_on([&]() -> asio::awaitable<std::string> {
    co_return co_await call(executor, []() -> asio::awaitable<std::string> { co_return "done"; });
  }()),
            "done");
  std::atomic<int> ran{0};
  rt.block_on([&]() -> asio::awaitable<void> {
    co_await call(executor, [&]() -> asio::awaitable<void> {
      ran = 3;
      co_return;
    });
    EXPECT_EQ(ran.load(), 3);  // the caller resumes only after the operation ended
  }());
}

TEST(CoreCall, AnExceptionInTheOperationIsRaisedAgainWhereItIsAwaited) {
  Runtime rt({.worker_threads = 2});
  auto executor = rt.executor();
  std::string caught;
  rt.block_on([&]() -> asio::awaitable<void> {
    try {
      (void)co_await call(executor, []() -> asio::awaitable<int> {
        throw std::logic_error("a broken invariant");
        // Never reached, but it makes the lambda a coroutine, so the exception is raised when the
        // operation is awaited and not when it is called.
        co_return 1;
      });
    } catch (const std::logic_error& error) {
      caught = error.what();
    }
  }());
  EXPECT_EQ(caught, "a broken invariant");
}

TEST(CoreCall, TheOperationRunsToItsEndWhenTheCallerIsAborted) {
  Runtime rt({.worker_threads = 2});
  auto executor = rt.executor();
  // The first slot shows that the operation has begun, the second holds it suspended, and the
  // third reports its end.
  auto [started_tx, started_rx] = oneshot<int>();
  auto [release, released] = oneshot<int>();
  auto [finished_tx, finished_rx] = oneshot<int>();
  std::atomic<bool> caller_resumed{false};
  auto operation = [started_tx = std::move(started_tx), released = std::move(released),
                    finished_tx = std::move(finished_tx)]() mutable -> asio::awaitable<void> {
    started_tx.send(1);
    auto value = co_await released.receive();
    // A release slot dropped without a value would show up here as -1, not 42.
    finished_tx.send(value.value_or(-1));
  };
  AbortHandle caller = spawn(executor, [&, operation = std::move(operation)]() mutable -> asio::awaitable<void> {
    co_await call(executor, std::move(operation));
    caller_resumed = true;
  });
  ASSERT_EQ(rt.block_on(started_rx.receive()), std::optional<int>(1));
  caller.abort();
  // The caller has ended by this point while the operation still waits for its release.
  rt.block_on(caller.join());
  release.send(42);
  EXPECT_EQ(rt.block_on(finished_rx.receive()), std::optional<int>(42));
  EXPECT_FALSE(caller_resumed.load());
}

}  // namespace
}  // namespace brivane_core::runtime

// Waiting for work with a deadline that cannot be held up by the work itself.
//
// The work runs as a task of its own; the caller takes whichever comes first, its outcome or
// the deadline on the given clock. At the deadline the task is aborted and left to end by
// itself: the caller never waits for an operation that ignores cancellation (a name lookup,
// for one). A caller that is cancelled aborts the task as well.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/this_coro.hpp>

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/src/runtime/clock.h"
#include "core/src/runtime/notify.h"
#include "core/src/runtime/spawn.h"

namespace brivane_core::net::detail {

// The first outcome offered wins; later offers are dropped.
template <typename T>
class FirstOutcome {
 public:
  void offer(T value) {
    {
      std::lock_guard lock(mutex_);
      if (value_) return;
      value_ = std::move(value);
    }
    notify_.notify();
  }

  boost::asio::awaitable<T> take() {
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (value_) co_return std::move(*value_);
      }
      co_await notify_.wait();
    }
  }

 private:
  std::mutex mutex_;
  std::optional<T> value_;
  runtime::Notify notify_;
};

// `work` is a callable returning awaitable<T>; its captures live as long as its task.
// None when the deadline came first.
template <typename T, typename Work>
boost::asio::awaitable<std::optional<T>> within_deadline(std::shared_ptr<runtime::Clock> clock,
                                                         runtime::Clock::Instant deadline, Work work) {
  auto executor = co_await boost::asio::this_coro::executor;
  auto slot = std::make_shared<FirstOutcome<std::optional<T>>>();
  // co_await stands alone in its statement: g++ 12 mishandles temporaries in full
  // expressions that suspend.
  auto worker = runtime::spawn(executor, [slot, work = std::move(work)]() mutable -> boost::asio::awaitable<void> {
    auto operation = work();
    T value = co_await std::move(operation);
    slot->offer(std::optional<T>(std::move(value)));
  });
  auto timer = runtime::spawn(executor, [slot, clock, deadline]() -> boost::asio::awaitable<void> {
    auto sleep = clock->sleep_until(deadline);
    co_await std::move(sleep);
    slot->offer(std::nullopt);
  });
  struct AbortBoth {
    runtime::AbortHandle& worker;
    runtime::AbortHandle& timer;
    ~AbortBoth() {
      worker.abort();
      timer.abort();
    }
  } abort_both{worker, timer};
  auto outcome = co_await slot->take();
  co_return outcome;
}

}  // namespace brivane_core::net::detail

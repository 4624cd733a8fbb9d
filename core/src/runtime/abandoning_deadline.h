// A deadline that abandons the work instead of waiting for it to stop.
//
// with_time_limit (time_limit.h) cancels its operation and waits until it has ended, which
// is right for work that answers cancellation. Some work does not (a name lookup, for
// one): here the work runs as a task of its own and the caller takes whichever comes
// first, its outcome or the deadline on the given clock. At the deadline the task is
// aborted and left to end by itself; the caller never waits for it. A caller that is
// cancelled aborts the task as well.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/this_coro.hpp>

#include <memory>
#include <optional>
#include <utility>

#include "core/src/runtime/clock.h"
#include "core/src/runtime/oneshot.h"
#include "core/src/runtime/spawn.h"

namespace brivane_core::runtime {

// `work` is a callable returning awaitable<T>; its captures live as long as its task.
// The work's value, or none when the deadline came first.
template <typename T, typename Work>
boost::asio::awaitable<std::optional<T>> with_abandoning_deadline(std::shared_ptr<Clock> clock, Clock::Instant deadline,
                                                                  Work work) {
  auto executor = co_await boost::asio::this_coro::executor;
  // The work and the deadline each hold a sender: the first to send is the outcome.
  auto [by_work, outcome] = oneshot<std::optional<T>>();
  OneShotSender<std::optional<T>> by_deadline = by_work;
  // Each co_await is named and stands alone (await_rule.h).
  auto worker =
      spawn(executor, [sender = std::move(by_work), work = std::move(work)]() mutable -> boost::asio::awaitable<void> {
        auto operation = work();
        T value = co_await std::move(operation);
        sender.send(std::optional<T>(std::move(value)));
      });
  auto timer =
      spawn(executor, [sender = std::move(by_deadline), clock, deadline]() mutable -> boost::asio::awaitable<void> {
        auto sleep = clock->sleep_until(deadline);
        co_await std::move(sleep);
        sender.send(std::nullopt);
      });
  struct AbortBoth {
    AbortHandle& worker;
    AbortHandle& timer;
    ~AbortBoth() {
      worker.abort();
      timer.abort();
    }
  } abort_both{worker, timer};
  auto receiving = outcome.receive();
  auto received = co_await std::move(receiving);
  // Both senders gone without a value: neither the work nor the deadline ended normally,
  // which only an abort from outside does; that counts as the deadline.
  if (!received) co_return std::nullopt;
  co_return std::move(*received);
}

}  // namespace brivane_core::runtime

// TaskTracker: the owner of a client's background tasks. close() marks the tracker so
// that wait() can end; wait() ends once the tracker is closed and every task — also those
// started after close() — has ended; reopen() makes it an ordinary tracker again.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <memory>
#include <mutex>

#include "core/src/runtime/notify.h"
#include "core/src/runtime/spawn.h"

namespace brivane_core::runtime {

namespace detail {
struct TrackerState {
  std::mutex mutex;
  std::size_t tasks = 0;
  bool closed = false;
  Broadcast changes;
};
}  // namespace detail

class TaskTracker {
 public:
  // Counts as one tracked task while it lives.
  class Token {
   public:
    Token(const Token&) = delete;
    Token& operator=(const Token&) = delete;
    Token(Token&& other) noexcept : state_(std::move(other.state_)) {}
    Token& operator=(Token&&) = delete;
    ~Token();

   private:
    friend class TaskTracker;
    explicit Token(std::shared_ptr<detail::TrackerState> state);
    std::shared_ptr<detail::TrackerState> state_;
  };

  TaskTracker() : state_(std::make_shared<detail::TrackerState>()) {}

  Token token() const { return Token(state_); }

  // `task` as for runtime::spawn; the task counts until its coroutine has ended.
  template <typename Task>
  AbortHandle spawn(const boost::asio::any_io_executor& executor, Task task) const {
    return runtime::spawn(executor,
                          [token = token(), task = std::move(task)]() mutable -> boost::asio::awaitable<void> {
                            if constexpr (std::is_invocable_v<Task&>) {
                              co_await task();
                            } else {
                              co_await std::move(task);
                            }
                          });
  }

  void close();
  void reopen();
  bool is_closed() const;
  std::size_t len() const;

  // Ends when the tracker is closed and empty. Throws when cancelled.
  boost::asio::awaitable<void> wait() const;

 private:
  std::shared_ptr<detail::TrackerState> state_;
};

}  // namespace brivane_core::runtime

// Spawning tasks with an owner: every task runs on a strand of its own (so aborting it is
// serialised with its own steps) and hands back an AbortHandle.
//
// A task ends normally, by cancellation (abort(), or a time limit around it), or by an
// exception. Cancellation is an ordinary end. Any other exception escaping a task is a
// broken invariant — errors are values in this code base — and ends the process.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <exception>
#include <memory>
#include <utility>

#include "core/src/runtime/notify.h"

namespace brivane_core::runtime {

// True for the exceptions by which Asio reports a cancelled wait.
bool is_cancellation(std::exception_ptr error);

// Called with the exception (or none) a spawned task ended with.
void end_of_task(std::exception_ptr error);

namespace detail {
struct SpawnState {
  explicit SpawnState(boost::asio::any_io_executor strand) : strand(std::move(strand)) {}
  boost::asio::any_io_executor strand;
  boost::asio::cancellation_signal signal;
  std::atomic<bool> finished{false};
  Broadcast done;
};
}  // namespace detail

class AbortHandle {
 public:
  AbortHandle() = default;

  // Asks the task to stop at its next wait (or its current one). Safe from any thread;
  // a finished task ignores it.
  void abort() const;
  bool is_finished() const { return !state_ || state_->finished.load(); }

  // Waits until the task has ended (normally or by abort). Throws when cancelled.
  boost::asio::awaitable<void> join() const;

 private:
  template <typename Task>
  friend AbortHandle spawn(const boost::asio::any_io_executor& executor, Task&& task);
  explicit AbortHandle(std::shared_ptr<detail::SpawnState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::SpawnState> state_;
};

// `task` is an awaitable<void>, or a callable returning one; a callable's captures live as
// long as the task runs, so prefer it whenever the coroutine needs captured state.
template <typename Task>
AbortHandle spawn(const boost::asio::any_io_executor& executor, Task&& task) {
  auto state = std::make_shared<detail::SpawnState>(boost::asio::make_strand(executor));
  boost::asio::co_spawn(state->strand, std::forward<Task>(task),
                        boost::asio::bind_cancellation_slot(state->signal.slot(), [state](std::exception_ptr error) {
                          state->finished.store(true);
                          state->done.notify_all();
                          end_of_task(error);
                        }));
  return AbortHandle(state);
}

}  // namespace brivane_core::runtime

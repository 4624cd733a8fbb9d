/*
 * Counts live tokens under one mutex and wakes waiters when the tracker closes or its last task
 * ends after closing. Tokens share the state, so it outlives the tracker while tasks run.
 */
#include "core/src/runtime/task_tracker.h"

namespace brivane_core::runtime {

TaskTracker::Token::Token(std::shared_ptr<detail::TrackerState> state) : state_(std::move(state)) {
  std::lock_guard lock(state_->mutex);
  ++state_->tasks;
}

TaskTracker::Token::~Token() {
  // A moved-from token has no state and must not count down, so a token moved into a task counts
  // once.
  if (!state_) return;
  bool settled = false;
  {
    std::lock_guard lock(state_->mutex);
    settled = --state_->tasks == 0 && state_->closed;
  }
  if (settled) state_->changes.notify_all();
}

void TaskTracker::close() {
  {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
  }
  state_->changes.notify_all();
}

void TaskTracker::reopen() {
  std::lock_guard lock(state_->mutex);
  state_->closed = false;
}

bool TaskTracker::is_closed() const {
  std::lock_guard lock(state_->mutex);
  return state_->closed;
}

std::size_t TaskTracker::len() const {
  std::lock_guard lock(state_->mutex);
  return state_->tasks;
}

boost::asio::awaitable<void> TaskTracker::wait() const {
  // Subscribed before the first check, so a change just after it still wakes the wait.
  auto waiter = state_->changes.subscribe();
  for (;;) {
    {
      std::lock_guard lock(state_->mutex);
      if (state_->closed && state_->tasks == 0) co_return;
    }
    co_await waiter->wait();
  }
}

}  // namespace brivane_core::runtime

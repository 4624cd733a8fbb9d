/*
 * Sorts the ways a task can end into ordinary ones and fatal ones, and lets a handle stop a task
 * or wait for it. Both handle methods rely on the finished flag, which spawn's completion handler
 * sets before it notifies done.
 */
#include "core/src/runtime/spawn.h"

#include <boost/asio/error.hpp>
#include <boost/asio/experimental/channel_error.hpp>
#include <boost/asio/post.hpp>
#include <boost/system/system_error.hpp>

#include <string>

#include "platform/check.h"

namespace brivane_core::runtime {

namespace asio = boost::asio;

bool is_cancellation(std::exception_ptr error) {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const boost::system::system_error& e) {
    return e.code() == asio::error::operation_aborted || e.code() == asio::experimental::error::channel_cancelled ||
           e.code() == asio::experimental::error::channel_closed;
  } catch (...) {
    return false;
  }
}

void end_of_task(std::exception_ptr error) {
  if (!error || is_cancellation(error)) return;
  std::string what = "a task ended with an exception";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    what += ": ";
    what += e.what();
  } catch (...) {
  }
  brivane_platform::fatal_internal_error(what.c_str(), __FILE__, __LINE__);
}

void AbortHandle::abort() const {
  if (!state_ || state_->finished.load()) return;
  // A cancellation signal is not thread-safe, so it is emitted on the task's strand. The flag is
  // checked again there because the task may end before the posted step runs.
  asio::post(state_->strand, [state = state_] {
    if (!state->finished.load()) state->signal.emit(asio::cancellation_type::terminal);
  });
}

asio::awaitable<void> AbortHandle::join() const {
  if (!state_) co_return;
  // Subscribing before reading the flag keeps an end that falls between the two from being missed.
  auto waiter = state_->done.subscribe();
  while (!state_->finished.load()) co_await waiter->wait();
}

}  // namespace brivane_core::runtime

// Notify: the wake-up primitive under the runtime's other primitives.
//
// notify() leaves one permit (further calls before it is taken coalesce into that one);
// wait() takes the permit, or waits for the next one. A waiter that is cancelled takes no
// permit, so a notification is never lost to a cancelled waiter. Callers always re-check
// their own condition after waking: a permit only means "look again".
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/system/error_code.hpp>

#include <memory>
#include <mutex>

namespace brivane_core::runtime {

class Notify {
 public:
  Notify() = default;
  Notify(const Notify&) = delete;
  Notify& operator=(const Notify&) = delete;

  // Thread-safe; never blocks.
  void notify();

  // Waits for a permit. Throws boost::system::system_error when cancelled.
  boost::asio::awaitable<void> wait();

 private:
  using Channel = boost::asio::experimental::concurrent_channel<void(boost::system::error_code)>;

  Channel& channel_for(const boost::asio::any_io_executor& executor);

  std::mutex mutex_;
  std::unique_ptr<Channel> channel_;  // made by the first waiter, on its executor
  bool pending_ = false;              // a permit left before any waiter came
};

// A set of waiters that are all woken together (the watch cell, the tracker, the clock).
class Broadcast {
 public:
  // Registers a waiter; keep the returned Notify alive while waiting on it.
  std::shared_ptr<Notify> subscribe();
  void notify_all();

 private:
  std::mutex mutex_;
  std::vector<std::weak_ptr<Notify>> waiters_;
};

}  // namespace brivane_core::runtime

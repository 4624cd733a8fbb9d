/*
 * Keeps the wake-up permit in a channel with room for one message. The channel needs an executor,
 * so the first wait creates it, and until then a flag stands in for the permit. Broadcast holds
 * weak pointers to such notifiers and signals those still alive.
 */
#include "core/src/runtime/notify.h"

#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>

namespace brivane_core::runtime {

namespace asio = boost::asio;

Notify::Channel& Notify::channel_for(const asio::any_io_executor& executor) {
  std::lock_guard lock(mutex_);
  if (!channel_) {
    channel_ = std::make_unique<Channel>(executor, 1);
    // Moves an early permit into the new channel, so a notify() before the first wait() still ends
    // that wait.
    if (pending_) {
      pending_ = false;
      channel_->try_send(boost::system::error_code{});
    }
  }
  return *channel_;
}

void Notify::notify() {
  std::lock_guard lock(mutex_);
  if (channel_) {
    // A full channel already holds a permit: this notification coalesces with it.
    channel_->try_send(boost::system::error_code{});
  } else {
    pending_ = true;
  }
}

asio::awaitable<void> Notify::wait() {
  auto executor = co_await asio::this_coro::executor;
  // Usable without the lock, because channel_ is never replaced once made.
  Channel& channel = channel_for(executor);
  co_await channel.async_receive(asio::use_awaitable);
}

std::shared_ptr<Notify> Broadcast::subscribe() {
  auto waiter = std::make_shared<Notify>();
  std::lock_guard lock(mutex_);
  std::erase_if(waiters_, [](const auto& w) { return w.expired(); });
  waiters_.push_back(waiter);
  return waiter;
}

void Broadcast::notify_all() {
  // Strong pointers keep the notifiers alive while they are signalled outside the lock.
  std::vector<std::shared_ptr<Notify>> live;
  {
    std::lock_guard lock(mutex_);
    std::erase_if(waiters_, [](const auto& w) { return w.expired(); });
    for (const auto& w : waiters_) {
      if (auto strong = w.lock()) live.push_back(std::move(strong));
    }
  }
  for (const auto& waiter : live) waiter->notify();
}

}  // namespace brivane_core::runtime

// An unbounded channel: many senders, one receiver. Sending never waits; the receiver
// gets the values in the order they were sent, and none once every sender is gone and
// the queue is empty.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/src/runtime/notify.h"

namespace brivane_core::runtime {

namespace detail {
template <typename T>
struct ChannelState {
  std::mutex mutex;
  std::deque<T> queue;
  std::size_t senders = 0;
  bool receiver_gone = false;
  Notify notify;
};
}  // namespace detail

template <typename T>
class ChannelSender {
 public:
  explicit ChannelSender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  ChannelSender(const ChannelSender& other) : ChannelSender(other.state_) {}
  ChannelSender& operator=(const ChannelSender& other) {
    if (this != &other) {
      ChannelSender copy(other);
      std::swap(state_, copy.state_);
    }
    return *this;
  }
  ChannelSender(ChannelSender&& other) noexcept : state_(std::move(other.state_)) {}
  ChannelSender& operator=(ChannelSender&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~ChannelSender() { release(); }

  // False when the receiver is gone (the value is dropped).
  bool send(T value) const {
    {
      std::lock_guard lock(state_->mutex);
      if (state_->receiver_gone) return false;
      state_->queue.push_back(std::move(value));
    }
    state_->notify.notify();
    return true;
  }

 private:
  void release() {
    if (!state_) return;
    bool last = false;
    {
      std::lock_guard lock(state_->mutex);
      last = --state_->senders == 0;
    }
    if (last) state_->notify.notify();
    state_.reset();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
class ChannelReceiver {
 public:
  explicit ChannelReceiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  ChannelReceiver(const ChannelReceiver&) = delete;
  ChannelReceiver& operator=(const ChannelReceiver&) = delete;
  ChannelReceiver(ChannelReceiver&&) noexcept = default;
  ChannelReceiver& operator=(ChannelReceiver&&) noexcept = default;
  ~ChannelReceiver() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_gone = true;
    state_->queue.clear();
  }

  // The next value, or none once every sender is gone and nothing is left. Throws when
  // cancelled; no value is lost by a cancelled receive.
  boost::asio::awaitable<std::optional<T>> receive() {
    for (;;) {
      {
        std::lock_guard lock(state_->mutex);
        if (!state_->queue.empty()) {
          T value = std::move(state_->queue.front());
          state_->queue.pop_front();
          co_return value;
        }
        if (state_->senders == 0) co_return std::nullopt;
      }
      co_await state_->notify.wait();
    }
  }

  std::optional<T> try_receive() {
    std::lock_guard lock(state_->mutex);
    if (state_->queue.empty()) return std::nullopt;
    T value = std::move(state_->queue.front());
    state_->queue.pop_front();
    return value;
  }

 private:
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
std::pair<ChannelSender<T>, ChannelReceiver<T>> unbounded_channel() {
  auto state = std::make_shared<detail::ChannelState<T>>();
  ChannelSender<T> sender(state);
  return {std::move(sender), ChannelReceiver<T>(state)};
}

}  // namespace brivane_core::runtime

// A one-shot slot: one value handed from one task (or thread) to one waiting task.
// A sender dropped without sending ends the wait with no value.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/src/runtime/notify.h"

namespace brivane_core::runtime {

namespace detail {
template <typename T>
struct OneShotState {
  std::mutex mutex;
  std::optional<T> value;
  bool sender_gone = false;
  Notify notify;
};
}  // namespace detail

template <typename T>
class OneShotSender {
 public:
  explicit OneShotSender(std::shared_ptr<detail::OneShotState<T>> state) : state_(std::move(state)) {}
  OneShotSender(const OneShotSender&) = delete;
  OneShotSender& operator=(const OneShotSender&) = delete;
  OneShotSender(OneShotSender&& other) noexcept = default;
  OneShotSender& operator=(OneShotSender&& other) noexcept {
    if (this != &other) {
      drop();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~OneShotSender() { drop(); }

  // Hands the value over; a second send is a programming error and is ignored.
  void send(T value) {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->value = std::move(value);
      state_->sender_gone = true;
    }
    state_->notify.notify();
    state_.reset();
  }

 private:
  void drop() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->sender_gone = true;
    }
    state_->notify.notify();
    state_.reset();
  }

  std::shared_ptr<detail::OneShotState<T>> state_;
};

template <typename T>
class OneShotReceiver {
 public:
  explicit OneShotReceiver(std::shared_ptr<detail::OneShotState<T>> state) : state_(std::move(state)) {}

  // The value, or none when the sender was dropped without sending. Throws when cancelled;
  // a value sent after the cancellation stays in the slot for a later receive.
  boost::asio::awaitable<std::optional<T>> receive() {
    for (;;) {
      if (auto done = try_take()) co_return std::move(*done);
      co_await state_->notify.wait();
    }
  }

  // Without waiting: the outcome when the sender is done, none while it is not.
  std::optional<std::optional<T>> try_take() {
    std::lock_guard lock(state_->mutex);
    if (!state_->sender_gone) return std::nullopt;
    std::optional<T> out = std::move(state_->value);
    state_->value.reset();
    return out;
  }

 private:
  std::shared_ptr<detail::OneShotState<T>> state_;
};

template <typename T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> oneshot() {
  auto state = std::make_shared<detail::OneShotState<T>>();
  return {OneShotSender<T>(state), OneShotReceiver<T>(state)};
}

}  // namespace brivane_core::runtime

// A one-shot slot: one value handed to one waiting task. The slot may have several senders
// (copies of one another, each held by its own task or thread): the first value sent wins
// and later sends are dropped; when every sender is gone without sending, the wait ends
// with no value.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstddef>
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
  std::size_t senders = 1;
  bool done = false;  // a value was sent, or every sender went without one
  Notify notify;
};
}  // namespace detail

template <typename T>
class OneShotSender {
 public:
  explicit OneShotSender(std::shared_ptr<detail::OneShotState<T>> state) : state_(std::move(state)) {}
  // Another sender of the same slot, for a second task that may have the value first.
  OneShotSender(const OneShotSender& other) : state_(other.state_) {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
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

  // Hands the value over unless another sender was first; this sender is used up either
  // way (a second send through it is ignored).
  void send(T value) {
    if (!state_) return;
    bool wake = false;
    {
      std::lock_guard lock(state_->mutex);
      --state_->senders;
      if (!state_->done) {
        state_->value = std::move(value);
        state_->done = wake = true;
      }
    }
    if (wake) state_->notify.notify();
    state_.reset();
  }

 private:
  void drop() {
    if (!state_) return;
    bool wake = false;
    {
      std::lock_guard lock(state_->mutex);
      if (--state_->senders == 0 && !state_->done) state_->done = wake = true;
    }
    if (wake) state_->notify.notify();
    state_.reset();
  }

  std::shared_ptr<detail::OneShotState<T>> state_;
};

template <typename T>
class OneShotReceiver {
 public:
  explicit OneShotReceiver(std::shared_ptr<detail::OneShotState<T>> state) : state_(std::move(state)) {}

  // The value, or none when every sender was dropped without sending. Throws when
  // cancelled; a value sent after the cancellation stays in the slot for a later receive.
  boost::asio::awaitable<std::optional<T>> receive() {
    for (;;) {
      if (auto done = try_take()) co_return std::move(*done);
      co_await state_->notify.wait();
    }
  }

  // Without waiting: the outcome once the slot is done, none while it is not.
  std::optional<std::optional<T>> try_take() {
    std::lock_guard lock(state_->mutex);
    if (!state_->done) return std::nullopt;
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

// WatchCell: a value that many tasks follow. Setting a value equal to the current one
// changes nothing and wakes nobody (replace() wakes them all the same); a receiver that was not looking while several
// changes happened sees only the newest value (changes coalesce).
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/src/runtime/notify.h"

namespace brivane_core::runtime {

template <typename T>
class WatchReceiver;

namespace detail {
template <typename T>
struct WatchState {
  explicit WatchState(T initial) : value(std::move(initial)) {}
  std::mutex mutex;
  T value;
  std::uint64_t version = 0;
  bool closed = false;
  Broadcast waiters;
};
}  // namespace detail

template <typename T>
class WatchCell {
 public:
  explicit WatchCell(T initial) : state_(std::make_shared<detail::WatchState<T>>(std::move(initial))) {}
  WatchCell(const WatchCell&) = delete;
  WatchCell& operator=(const WatchCell&) = delete;
  WatchCell(WatchCell&&) noexcept = default;
  WatchCell& operator=(WatchCell&&) noexcept = default;
  // Dropping the cell closes it: receivers waiting for a change get false.
  ~WatchCell() {
    if (state_) close();
  }

  T get() const {
    std::lock_guard lock(state_->mutex);
    return state_->value;
  }

  // Stores the value when it differs from the current one; true when it did.
  bool set(T value) {
    {
      std::lock_guard lock(state_->mutex);
      if (state_->value == value) return false;
      state_->value = std::move(value);
      ++state_->version;
    }
    state_->waiters.notify_all();
    return true;
  }

  // Stores the value and wakes the receivers even when it equals the current one: for
  // followers that must see every store (a page's states, where an equal state published
  // again still tells the opener something happened). True when the value differed.
  bool replace(T value) {
    bool changed = false;
    {
      std::lock_guard lock(state_->mutex);
      changed = !(state_->value == value);
      state_->value = std::move(value);
      ++state_->version;
    }
    state_->waiters.notify_all();
    return changed;
  }

  // Lets `edit(T&)` change the value in place under the cell's lock; receivers are woken
  // only when the value afterwards differs from the value before.
  template <typename Edit>
  bool modify(Edit&& edit) {
    bool changed = false;
    {
      std::lock_guard lock(state_->mutex);
      T before = state_->value;
      edit(state_->value);
      changed = !(state_->value == before);
      if (changed) ++state_->version;
    }
    if (changed) state_->waiters.notify_all();
    return changed;
  }

  void close() {
    {
      std::lock_guard lock(state_->mutex);
      if (state_->closed) return;
      state_->closed = true;
    }
    state_->waiters.notify_all();
  }

  // A receiver that has seen the current value.
  WatchReceiver<T> subscribe() const { return WatchReceiver<T>(state_); }

 private:
  std::shared_ptr<detail::WatchState<T>> state_;
};

template <typename T>
class WatchReceiver {
 public:
  // The current value, without marking it seen.
  T borrow() const {
    std::lock_guard lock(state_->mutex);
    return state_->value;
  }

  // The current value, marked seen.
  T borrow_and_update() {
    std::lock_guard lock(state_->mutex);
    seen_ = state_->version;
    return state_->value;
  }

  bool has_changed() const {
    std::lock_guard lock(state_->mutex);
    return state_->version != seen_;
  }

  // Waits until a value newer than the last seen one is stored and gives it, marked seen
  // in the same step; none when the cell was closed with no newer value. Throws when
  // cancelled.
  boost::asio::awaitable<std::optional<T>> next() {
    auto waiter = state_->waiters.subscribe();
    for (;;) {
      {
        std::lock_guard lock(state_->mutex);
        if (state_->version != seen_) {
          seen_ = state_->version;
          co_return state_->value;
        }
        if (state_->closed) co_return std::nullopt;
      }
      co_await waiter->wait();
    }
  }

  // Waits until a value newer than the last seen one is stored and marks it seen; false
  // when the cell was closed with no newer value. Throws when cancelled. Read the value
  // with borrow_and_update() afterwards, or use next(), so a value is never seen twice.
  boost::asio::awaitable<bool> changed() {
    auto waiter = state_->waiters.subscribe();
    for (;;) {
      {
        std::lock_guard lock(state_->mutex);
        if (state_->version != seen_) {
          seen_ = state_->version;
          co_return true;
        }
        if (state_->closed) co_return false;
      }
      co_await waiter->wait();
    }
  }

 private:
  friend class WatchCell<T>;
  explicit WatchReceiver(std::shared_ptr<detail::WatchState<T>> state) : state_(std::move(state)) {
    std::lock_guard lock(state_->mutex);
    seen_ = state_->version;
  }

  std::shared_ptr<detail::WatchState<T>> state_;
  std::uint64_t seen_ = 0;
};

}  // namespace brivane_core::runtime

/*
 * Provides time in two ways: from the process's real clocks with Asio timers, and from a time that
 * stands still until advance() moves it. A manual sleep lists itself by deadline and waits on its
 * own notify; advance() marks due entries as woken and removes them under the mutex, then notifies
 * them after releasing it. Each change to the list is followed by changed(), which wakes those
 * waiting for a number of sleepers.
 */
#include "core/src/runtime/clock.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <condition_variable>

namespace brivane_core::runtime {

namespace asio = boost::asio;

// The deadline is fixed when this is called, not when the result is awaited, so time passing in
// between counts towards the sleep.
asio::awaitable<void> Clock::sleep_for(Duration duration) { return sleep_until(now() + duration); }

asio::awaitable<bool> Clock::sleep_until_or_cancelled(Instant deadline) {
  try {
    co_await sleep_until(deadline);
  } catch (const boost::system::system_error&) {
    co_return false;
  }
  co_return true;
}

namespace {

class SystemClock final : public Clock {
 public:
  Instant now() const override { return std::chrono::steady_clock::now(); }
  std::int64_t unix_ms() const override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(system_now().time_since_epoch()).count();
  }
  std::chrono::system_clock::time_point system_now() const override { return std::chrono::system_clock::now(); }
  asio::awaitable<void> sleep_until(Instant deadline) override {
    asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
    co_await timer.async_wait(asio::use_awaitable);
  }
  asio::awaitable<bool> sleep_until_or_cancelled(Instant deadline) override {
    asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
    auto [error] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
    co_return !error;
  }
};

}  // namespace

std::shared_ptr<Clock> system_clock() {
  static const std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
  return clock;
}

ManualClock::ManualClock(std::int64_t unix_ms)
    : now_(std::chrono::steady_clock::time_point(std::chrono::hours(1000))), unix_ms_(unix_ms) {}

Clock::Instant ManualClock::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

std::int64_t ManualClock::unix_ms() const {
  std::lock_guard lock(mutex_);
  return unix_ms_;
}

std::chrono::system_clock::time_point ManualClock::system_now() const {
  return std::chrono::system_clock::time_point(std::chrono::milliseconds(unix_ms()));
}

asio::awaitable<void> ManualClock::sleep_until(Instant deadline) {
  auto sleeper = std::make_shared<Sleeper>();
  Sleepers::iterator entry;
  {
    std::lock_guard lock(mutex_);
    // Checking and listing under one lock keeps advance() from moving time between them, which
    // would leave a sleeper listed with its deadline already past.
    if (deadline <= now_) co_return;
    entry = sleepers_.emplace(deadline, sleeper);
  }
  changed();
  // Leave the sleeper list however this wait ends, cancellation included. A sleeper that
  // advance() woke has already left it, so a test that waits for the next sleeper never
  // counts one that is only on its way out.
  struct Leave {
    ManualClock* clock;
    Sleepers::iterator entry;
    std::shared_ptr<Sleeper> sleeper;
    ~Leave() {
      bool left = false;
      {
        std::lock_guard lock(clock->mutex_);
        // For a woken sleeper advance() has already erased the entry, so the iterator is no longer
        // valid.
        if (!sleeper->woken) {
          clock->sleepers_.erase(entry);
          left = true;
        }
      }
      if (left) clock->changed();
    }
  } leave{this, entry, sleeper};
  for (;;) {
    co_await sleeper->notify.wait();
    // This lock ends with each pass, so it is held neither across the next wait nor when Leave
    // locks the same mutex after the break.
    std::lock_guard lock(mutex_);
    if (sleeper->woken) break;
  }
}

void ManualClock::advance(Duration by) {
  std::vector<std::shared_ptr<Sleeper>> due;
  {
    std::lock_guard lock(mutex_);
    now_ += by;
    unix_ms_ += std::chrono::duration_cast<std::chrono::milliseconds>(by).count();
    auto it = sleepers_.begin();
    // Entries are ordered by deadline, so the loop can stop at the first one still ahead: with
    // sleepers due in 1, 3 and 5 seconds, advance(3s) wakes the first two.
    while (it != sleepers_.end() && it->first <= now_) {
      it->second->woken = true;
      due.push_back(std::move(it->second));
      it = sleepers_.erase(it);
    }
  }
  if (!due.empty()) changed();
  for (const auto& sleeper : due) sleeper->notify.notify();
}

void ManualClock::set_unix_ms(std::int64_t unix_ms) {
  std::lock_guard lock(mutex_);
  unix_ms_ = unix_ms;
}

std::size_t ManualClock::sleepers() const {
  std::lock_guard lock(mutex_);
  return sleepers_.size();
}

std::optional<Clock::Instant> ManualClock::next_deadline() const {
  std::lock_guard lock(mutex_);
  if (sleepers_.empty()) return std::nullopt;
  return sleepers_.begin()->first;
}

void ManualClock::changed() {
  sleeper_changes_.notify_all();
  sleeper_cv_.notify_all();
}

asio::awaitable<void> ManualClock::until_sleepers(std::size_t count) {
  // Subscribing comes before the first count; done afterwards, it could miss a sleeper that
  // arrives between the two.
  auto waiter = sleeper_changes_.subscribe();
  while (sleepers() < count) co_await waiter->wait();
}

bool ManualClock::wait_for_sleepers(std::size_t count, std::chrono::milliseconds limit) {
  // The wait releases the mutex so that sleepers can list themselves, and at the limit it returns
  // whether the count is reached by then.
  std::unique_lock lock(mutex_);
  return sleeper_cv_.wait_for(lock, limit, [&] { return sleepers_.size() >= count; });
}

}  // namespace brivane_core::runtime

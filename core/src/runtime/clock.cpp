#include "core/src/runtime/clock.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <condition_variable>

namespace brivane_core::runtime {

namespace asio = boost::asio;

asio::awaitable<void> Clock::sleep_for(Duration duration) { return sleep_until(now() + duration); }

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
  auto notify = std::make_shared<Notify>();
  std::multimap<Instant, std::shared_ptr<Notify>>::iterator entry;
  {
    std::lock_guard lock(mutex_);
    if (deadline <= now_) co_return;
    entry = sleepers_.emplace(deadline, notify);
  }
  changed();
  // Leave the sleeper list however this wait ends, cancellation included.
  struct Leave {
    ManualClock* clock;
    std::multimap<Instant, std::shared_ptr<Notify>>::iterator entry;
    ~Leave() {
      {
        std::lock_guard lock(clock->mutex_);
        clock->sleepers_.erase(entry);
      }
      clock->changed();
    }
  } leave{this, entry};
  for (;;) {
    co_await notify->wait();
    std::lock_guard lock(mutex_);
    if (deadline <= now_) break;
  }
}

void ManualClock::advance(Duration by) {
  std::vector<std::shared_ptr<Notify>> due;
  {
    std::lock_guard lock(mutex_);
    now_ += by;
    unix_ms_ += std::chrono::duration_cast<std::chrono::milliseconds>(by).count();
    for (auto it = sleepers_.begin(); it != sleepers_.end() && it->first <= now_; ++it) due.push_back(it->second);
  }
  for (const auto& notify : due) notify->notify();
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
  auto waiter = sleeper_changes_.subscribe();
  while (sleepers() < count) co_await waiter->wait();
}

bool ManualClock::wait_for_sleepers(std::size_t count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return sleeper_cv_.wait_for(lock, limit, [&] { return sleepers_.size() >= count; });
}

}  // namespace brivane_core::runtime

// Clock: where every timer of the system takes its time. Production code gets the system
// clock; tests hand in a ManualClock and move time forward themselves, so no test waits
// for a timer of the system.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "core/src/runtime/notify.h"

namespace brivane_core::runtime {

class Clock {
 public:
  using Duration = std::chrono::nanoseconds;
  using Instant = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;

  // Monotonic time, for durations and deadlines.
  virtual Instant now() const = 0;
  // Wall-clock time: milliseconds since 1970.
  virtual std::int64_t unix_ms() const = 0;
  virtual std::chrono::system_clock::time_point system_now() const = 0;

  // Waits until `deadline` (returns at once when it has passed). Throws when cancelled.
  virtual boost::asio::awaitable<void> sleep_until(Instant deadline) = 0;
  boost::asio::awaitable<void> sleep_for(Duration duration);

  // The same wait, but a cancelled one gives false instead of throwing (true: the deadline
  // came). Time limits race it against their operation and cancel it whenever the operation
  // ends first, the usual case, where an exception costs more than the whole operation.
  // The default catches sleep_until's exception; clocks with timers of their own avoid it.
  virtual boost::asio::awaitable<bool> sleep_until_or_cancelled(Instant deadline);
};

// The process's real clock.
std::shared_ptr<Clock> system_clock();

class ManualClock final : public Clock {
 public:
  // Starts at an arbitrary monotonic instant and at `unix_ms` on the wall clock.
  explicit ManualClock(std::int64_t unix_ms = 1'700'000'000'000);

  Instant now() const override;
  std::int64_t unix_ms() const override;
  std::chrono::system_clock::time_point system_now() const override;
  boost::asio::awaitable<void> sleep_until(Instant deadline) override;

  // Moves both clocks forward and wakes every sleeper whose deadline has come.
  void advance(Duration by);
  // Sets the wall clock alone (it may jump back, as real wall clocks do).
  void set_unix_ms(std::int64_t unix_ms);

  // The number of tasks sleeping on this clock right now; a sleeper that advance() woke
  // no longer counts, even before it has resumed.
  std::size_t sleepers() const;
  // Waits (in a task) until at least `count` tasks sleep on this clock.
  boost::asio::awaitable<void> until_sleepers(std::size_t count);
  // The same from a plain thread (a test's body), giving up after `limit` of real time.
  bool wait_for_sleepers(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10));
  // The earliest deadline of a sleeper, if any.
  std::optional<Instant> next_deadline() const;

 private:
  struct Sleeper {
    Notify notify;
    bool woken = false;  // under mutex_: advance() took it off the list
  };
  using Sleepers = std::multimap<Instant, std::shared_ptr<Sleeper>>;
  void changed();

  mutable std::mutex mutex_;
  Instant now_;
  std::int64_t unix_ms_;
  Sleepers sleepers_;
  Broadcast sleeper_changes_;
  std::condition_variable_any sleeper_cv_;
};

}  // namespace brivane_core::runtime

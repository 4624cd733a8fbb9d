// Scripted service manager and driver presence: each answers what the test set and counts
// its questions.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

#include "platform/driver_presence.h"
#include "platform/service_manager.h"

namespace brivane_platform::testing {

// Calls may come from several threads: the mutex guards the script and the hold, while the
// question counter is atomic and can be read without the lock.
class ScriptedServiceManager final : public ServiceManager {
 public:
  // Services not set are Absent.
  void set(const std::string& name, std::expected<ServiceState, std::string> state) {
    std::lock_guard lock(mutex_);
    states_.insert_or_assign(name, std::move(state));
  }
  std::size_t questions() const { return questions_.load(); }

  // The next question waits until release() and then answers `state`.
  void hold_next(std::expected<ServiceState, std::string> state) {
    std::lock_guard lock(mutex_);
    held_answer_ = std::move(state);
    hold_ = true;
  }
  // Waits (at most 10 s of real time) until a question is held.
  bool wait_for_held() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return holding_; });
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      hold_ = false;
    }
    changed_.notify_all();
  }

  std::expected<ServiceState, std::string> service_state(std::string_view name) override {
    // Counted before the lock and before a hold, so a question that is still waiting is already
    // included.
    ++questions_;
    std::unique_lock lock(mutex_);
    // One question takes the hold; others that arrive while it waits skip this branch and are
    // answered from states_. The wait lets go of the mutex, so set() and release() can still get
    // in.
    if (hold_ && !holding_) {
      holding_ = true;
      // The same condition variable serves the test in wait_for_held and the held question, each
      // with its own predicate, hence notify_all.
      changed_.notify_all();
      changed_.wait(lock, [&] { return !hold_; });
      holding_ = false;
      // The answer is read after the release, so it is the one passed to the latest hold_next. A
      // release() before a question arrives cancels the hold.
      return held_answer_;
    }
    auto found = states_.find(std::string(name));
    if (found == states_.end()) return ServiceState::Absent;
    return found->second;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::expected<ServiceState, std::string>> states_;
  std::atomic<std::size_t> questions_{0};
  std::condition_variable changed_;
  bool hold_ = false;
  bool holding_ = false;
  std::expected<ServiceState, std::string> held_answer_ = ServiceState::Absent;
};

class ScriptedDriverPresence final : public DriverPresence {
 public:
  void set(std::expected<bool, std::string> installed, std::expected<bool, std::string> running) {
    // Both answers change under one lock, but they are read by separate calls, so a set() may fall
    // between the two reads. Either one can hold an error while the other holds a value.
    std::lock_guard lock(mutex_);
    installed_ = std::move(installed);
    running_ = std::move(running);
  }
  std::expected<bool, std::string> installed() override {
    std::lock_guard lock(mutex_);
    return installed_;
  }
  std::expected<bool, std::string> running() override {
    std::lock_guard lock(mutex_);
    return running_;
  }

 private:
  std::mutex mutex_;
  std::expected<bool, std::string> installed_ = false;
  std::expected<bool, std::string> running_ = false;
};

}  // namespace brivane_platform::testing

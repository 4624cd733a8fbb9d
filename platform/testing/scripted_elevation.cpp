/*
 * Each successful start makes a Run shared by the owner and the returned process. The test's calls
 * set fields of the newest Run under the mutex and notify, and wait_for wakes and turns those
 * fields into its result. Before a first successful start those calls change nothing. Starts
 * signal the same condition variable, which wait_for_starts watches.
 */
#include "platform/testing/scripted_elevation.h"

namespace brivane_platform::testing {

// Uses the owner's mutex and condition variable by reference, so the ScriptedElevation must
// outlive its processes. Its own share of the Run keeps an earlier process intact when a later
// start replaces `last_`.
class ScriptedElevation::Process final : public ElevatedProcess {
 public:
  Process(ScriptedElevation& owner, std::shared_ptr<Run> run) : owner_(owner), run_(std::move(run)) {}

  std::expected<std::optional<ElevatedExit>, std::string> wait_for(std::chrono::milliseconds limit) override {
    std::unique_lock lock(owner_.mutex_);
    // A limit of zero is a poll: it is not recorded and does not block.
    if (limit.count() > 0) owner_.limits_.push_back(limit);
    // The test decides; the limit itself is never waited for.
    owner_.changed_.wait(lock, [&] { return limit.count() == 0 || run_->exit || run_->time_out || run_->wait_error; });
    // An error goes before an exit and is used up, while an exit stays, so later waits report it
    // again.
    if (run_->wait_error) {
      auto text = std::move(*run_->wait_error);
      run_->wait_error.reset();
      return std::unexpected(std::move(text));
    }
    if (run_->exit) return std::optional<ElevatedExit>(*run_->exit);
    // Reached by a scripted time-out or by a poll without an exit; clearing the flag lets the next
    // limited wait block again.
    run_->time_out = false;
    return std::optional<ElevatedExit>{};
  }

 private:
  ScriptedElevation& owner_;
  std::shared_ptr<Run> run_;
};

void ScriptedElevation::fail_next_start(ElevatedStartFailure failure) {
  std::lock_guard lock(mutex_);
  next_failure_ = std::move(failure);
}

void ScriptedElevation::end_run(ElevatedExit exit) {
  {
    std::lock_guard lock(mutex_);
    if (last_) last_->exit = exit;
  }
  changed_.notify_all();
}

void ScriptedElevation::time_out_run() {
  {
    std::lock_guard lock(mutex_);
    if (last_) last_->time_out = true;
  }
  changed_.notify_all();
}

void ScriptedElevation::fail_wait(std::string text) {
  {
    std::lock_guard lock(mutex_);
    if (last_) last_->wait_error = std::move(text);
  }
  changed_.notify_all();
}

bool ScriptedElevation::wait_for_starts(std::size_t count) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return starts_.size() >= count; });
}

std::vector<std::pair<std::string, std::string>> ScriptedElevation::starts() const {
  std::lock_guard lock(mutex_);
  return starts_;
}

std::vector<std::chrono::milliseconds> ScriptedElevation::limits() const {
  std::lock_guard lock(mutex_);
  return limits_;
}

std::expected<std::unique_ptr<ElevatedProcess>, ElevatedStartFailure> ScriptedElevation::start(
    const std::string& program, const std::string& argument) {
  std::unique_ptr<ElevatedProcess> process;
  {
    std::lock_guard lock(mutex_);
    // Recorded before the failure is looked at, so wait_for_starts and starts count refused starts
    // too.
    starts_.emplace_back(program, argument);
    if (next_failure_) {
      auto failure = std::move(*next_failure_);
      next_failure_.reset();
      changed_.notify_all();
      return std::unexpected(std::move(failure));
    }
    last_ = std::make_shared<Run>();
    process = std::make_unique<Process>(*this, last_);
  }
  changed_.notify_all();
  return process;
}

}  // namespace brivane_platform::testing

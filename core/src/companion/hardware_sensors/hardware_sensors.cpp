/*
 * Turns the sensors on or off by running the helper elevated, and keeps the page's status in step
 * with what probes find. A turn first claims the page by setting a turning state; its task then
 * runs the helper, waits for one that overran its limit, probes and settles the result in
 * finish_turn. A separate watch loop probes at intervals and reports through apply_check. Both
 * work on the state under turn_mutex_, and the changes_ counter lets a probe that overlapped a
 * turn be dropped.
 */
#include "core/src/companion/hardware_sensors/hardware_sensors.h"

#include "core/log-file/src/log.h"
#include "core/src/companion/hardware_sensors/probe.h"

namespace brivane_core::companion {

namespace asio = boost::asio;
using SensorsState = HardwareSensorsState;
using Turn = HardwareSensorsTurn;

namespace {

constexpr std::string_view kElevatedTarget = "brivane_core::companion::hardware_sensors::elevated";

bool is_turning(SensorsState state) { return state == SensorsState::TurningOn || state == SensorsState::TurningOff; }

// NotWorking and Outdated can be turned either way. Otherwise turning on needs Off and turning off
// needs On, so a page that is Checking, OffAfterRestart or already turning refuses, which keeps it
// to one turn at a time.
bool may_turn(bool on, SensorsState state) {
  if (state == SensorsState::NotWorking || state == SensorsState::Outdated) return true;
  return on ? state == SensorsState::Off : state == SensorsState::On;
}

// Whether a look after a successful run shows what the run was for.
bool fits(Turn turn, SensorsState probed) {
  // A run that did its job may still leave NotWorking after turning on, or OffAfterRestart after
  // turning off; neither counts as a failed turn.
  if (turn == Turn::On) return probed == SensorsState::On || probed == SensorsState::NotWorking;
  return probed == SensorsState::Off || probed == SensorsState::OffAfterRestart;
}

}  // namespace

HardwareSensors::HardwareSensors(PageId id, std::string helper, HardwareSensorsSystem system)
    : PageRecord(id, HardwareSensorsStatus{id, SensorsState::Checking, Turn::None}),
      helper_(std::move(helper)),
      system_(std::move(system)) {}

HardwareSensors::~HardwareSensors() { stop_watch(); }

std::uint64_t HardwareSensors::changes() const {
  std::lock_guard lock(turn_mutex_);
  return changes_;
}

void HardwareSensors::turn(bool on) {
  const char* word = on ? "on" : "off";
  SensorsState before;
  {
    std::lock_guard lock(turn_mutex_);
    // Kept so that finish_turn can go back to it when the run fails or is declined and no probe
    // result is there.
    before = state_;
    if (!may_turn(on, before)) {
      brivane_log::debug(kHardwareSensorsTarget, "Hardware sensors page {}: nothing to turn {} while {}", id(), word,
                         state_name(before));
      return;
    }
    state_ = on ? SensorsState::TurningOn : SensorsState::TurningOff;
    failed_turn_ = Turn::None;
    // Makes apply_check drop a probe begun before the turn, even one that ends after it.
    ++changes_;
    // Published under the lock, so statuses go out in the order of the changes.
    publish(HardwareSensorsStatus{id(), state_, failed_turn_});
  }
  brivane_log::info(kHardwareSensorsTarget, "Hardware sensors page {}: turning the sensors {}", id(), word);
  // The task holds the page until the turn has ended, also when the page closes meanwhile.
  runtime::spawn(system_.runtime->executor(),
                 [self = shared_from_this(), command = std::string(on ? "install" : "uninstall"), before,
                  turn = on ? Turn::On : Turn::Off]() -> asio::awaitable<void> {
                   co_await self->turn_task(command, before, turn);
                 });
}

asio::awaitable<void> HardwareSensors::turn_task(std::string command, SensorsState before, Turn turn) {
  brivane_log::debug(kElevatedTarget, "Hardware sensors page {}: asking to run the helper's {} as administrator", id(),
                     command);
  // A named work item: g++ 12 destroys a lambda temporary inside a co_await expression twice
  // (runtime/await_rule.h).
  auto elevated = [elevation = system_.elevation, helper = helper_, command] {
    return run_helper_elevated(*elevation, helper, command, kElevatedLimit);
  };
  // The helper run blocks its thread for up to kElevatedLimit, so it goes to the blocking pool and
  // leaves the executor free for other coroutines.
  auto run = co_await system_.runtime->try_run_blocking(std::move(elevated));
  ElevatedOutcome outcome;
  std::unique_ptr<brivane_platform::ElevatedProcess> still_running;
  if (run) {
    outcome = std::move(run->outcome);
    still_running = std::move(run->still_running);
  } else {
    outcome =
        ElevatedOutcome{ElevatedOutcome::Kind::Failed,
                        "the wait for the helper ended: the blocking pool stopped before the helper's end was told"};
  }
  if (outcome.kind == ElevatedOutcome::Kind::Done) {
    brivane_log::debug(kElevatedTarget, "Hardware sensors page {}: the helper's {} finished", id(), command);
  }
  // Probing earlier could catch the helper halfway. The page stays in its turning state meanwhile,
  // so may_turn refuses another turn. The outcome remains Failed however the late run ends; the
  // probe only supplies the state.
  if (still_running) co_await wait_until_ended(*still_running, command);

  auto probed = co_await probe_hardware_sensors(id(), system_);
  finish_turn(turn, before, outcome, probed);
}

asio::awaitable<void> HardwareSensors::wait_until_ended(brivane_platform::ElevatedProcess& process,
                                                        const std::string& command) {
  brivane_log::info(kElevatedTarget,
                    "Hardware sensors page {}: the helper's {} still runs; no other turn starts before it ends", id(),
                    command);
  for (;;) {
    // A wait of zero only asks and returns, so the pause between two looks is the sleep below,
    // which does not block the thread.
    auto end = process.wait_for(std::chrono::milliseconds(0));
    if (!end) {
      brivane_log::warn(kElevatedTarget, "Hardware sensors page {}: the end of the helper's {} could not be told: {}",
                        id(), command, end.error());
      // Polling on might never finish and would leave the page turning, so the turn goes on to its
      // probe.
      co_return;
    }
    if (*end) break;
    co_await system_.clock->sleep_for(kLingeringPoll);
  }
  brivane_log::info(kElevatedTarget, "Hardware sensors page {}: the helper's {} has ended", id(), command);
}

void HardwareSensors::finish_turn(Turn turn, SensorsState before, const ElevatedOutcome& outcome,
                                  std::optional<SensorsState> probed) {
  // Stays None after a declined prompt, so a refusal is not shown as a failed turn.
  Turn failed = Turn::None;
  switch (outcome.kind) {
    case ElevatedOutcome::Kind::Declined:
      brivane_log::info(kHardwareSensorsTarget, "Hardware sensors page {}: the administrator approval was declined",
                        id());
      break;
    case ElevatedOutcome::Kind::Failed:
      brivane_log::warn(kHardwareSensorsTarget, "Hardware sensors page {}: the helper's setup failed: {}", id(),
                        outcome.text);
      failed = turn;
      break;
    case ElevatedOutcome::Kind::Done:
      if (probed && !fits(turn, *probed)) {
        brivane_log::warn(kHardwareSensorsTarget,
                          "Hardware sensors page {}: the helper's setup ended, yet the sensors are {}", id(),
                          state_name(*probed));
        failed = turn;
      }
      break;
  }

  std::lock_guard lock(turn_mutex_);
  // The probe decides the state whatever the outcome was. Without one, a finished run is taken at
  // its word and any other returns to the earlier state: turning on from Off, declined and not
  // probed, gives Off again.
  if (probed) {
    state_ = *probed;
  } else if (outcome.kind == ElevatedOutcome::Kind::Done) {
    state_ = turn == Turn::On ? SensorsState::On : SensorsState::Off;
  } else {
    state_ = before;
  }
  failed_turn_ = failed;
  // Raised a second time for probes begun during the turn. If the turn raised the counter from 4
  // to 5, such a probe has seen 5, finds 6 here and is dropped.
  ++changes_;
  brivane_log::info(kHardwareSensorsTarget, "Hardware sensors page {}: the sensors are {}", id(), state_name(state_));
  publish(HardwareSensorsStatus{id(), state_, failed_turn_});
}

void HardwareSensors::apply_check(std::uint64_t seen, std::optional<SensorsState> probed) {
  std::lock_guard lock(turn_mutex_);
  if (changes_ != seen) {
    brivane_log::debug(kHardwareSensorsTarget, "Hardware sensors page {}: a look begun before a change is dropped",
                       id());
    return;
  }
  // A probe that began and ended within the turn finds the counter unchanged, so the turning state
  // is checked as well. An unchanged state returns early, which keeps failed_turn_ on show until
  // the sensors really change.
  if (is_turning(state_) || !probed || *probed == state_) return;
  brivane_log::info(kHardwareSensorsTarget, "Hardware sensors page {}: the sensors are {}", id(), state_name(*probed));
  state_ = *probed;
  failed_turn_ = Turn::None;
  publish(HardwareSensorsStatus{id(), state_, failed_turn_});
}

asio::awaitable<void> HardwareSensors::recheck_task() {
  for (;;) {
    // Read before the probe starts; read afterwards, it would hide a turn that began meanwhile.
    const std::uint64_t seen = changes();
    auto probed = co_await probe_hardware_sensors(id(), system_);
    apply_check(seen, probed);
    co_await system_.clock->sleep_for(kRecheckPause);
  }
}

void HardwareSensors::watch() {
  std::lock_guard lock(recheck_mutex_);
  // A second call replaces the loop, so the page does not keep two handles.
  if (recheck_) recheck_->abort();
  // The loop has no end of its own and holds the page through self, so stop_watch is needed to let
  // the page go.
  recheck_ = runtime::spawn(system_.runtime->executor(),
                            [self = shared_from_this()]() -> asio::awaitable<void> { co_await self->recheck_task(); });
}

void HardwareSensors::stop_watch() {
  std::optional<runtime::AbortHandle> recheck;
  {
    std::lock_guard lock(recheck_mutex_);
    recheck = std::move(recheck_);
    // A moved-from optional still counts as filled, so without the reset a later call would abort
    // an empty handle.
    recheck_.reset();
  }
  if (recheck) recheck->abort();
}

}  // namespace brivane_core::companion

/*
 * Finds the helper's state in up to three steps: the installation is read on the blocking pool,
 * then the helper is asked for "cpu.temp", then for its version. A step that settles the state, or
 * cannot tell it, ends the probe early. The version answer can change the state found so far to
 * Outdated and otherwise leaves it as it was. Failures are logged and become an empty result, not
 * an exception raised here.
 */
#include "core/src/companion/hardware_sensors/probe.h"

#include <type_traits>

#include "core/log-file/src/log.h"
#include "core/src/companion/hardware_sensors/installation.h"
#include "core/src/sensors/helper_version.h"

namespace brivane_core::companion {

namespace asio = boost::asio;
using State = HardwareSensorsState;

namespace {

// The state the temperature question shows so far; none when the look tells nothing.
std::optional<State> state_from_temperature(std::uint64_t page_id, const sensors::AskResult& result) {
  // Among the errors, NotRunning alone shows a state; the others leave it unknown, and the probe
  // then ends without asking for the version.
  if (!result) {
    if (result.error().kind() == sensors::SensorsClientError::Kind::NotRunning) {
      brivane_log::debug(kHardwareSensorsTarget, "Hardware sensors page {}: the helper is installed and not running",
                         page_id);
      return State::NotWorking;
    }
    brivane_log::debug(kHardwareSensorsTarget, "Hardware sensors page {}: whether the helper reads was not told: {}",
                       page_id, result.error().text());
    return std::nullopt;
  }
  // A helper that names a setup need has answered, so unlike the not-running case this NotWorking
  // is followed by the version question.
  if (auto* needs = std::get_if<sensors::NeedsSetup>(&*result)) {
    brivane_log::debug(kHardwareSensorsTarget, "Hardware sensors page {}: the helper is installed and needs {}",
                       page_id, sensors::setup_need_name(needs->setup));
    return State::NotWorking;
  }
  // What counts is that the helper answers the question: a processor whose temperature is
  // unsupported or unreadable, or a refused question, still gives On.
  if (std::holds_alternative<sensors::Temperature>(*result) || std::holds_alternative<sensors::Unsupported>(*result) ||
      std::holds_alternative<sensors::Unreadable>(*result) || std::holds_alternative<sensors::Refused>(*result)) {
    return State::On;
  }
  brivane_log::warn(kHardwareSensorsTarget,
                    "Hardware sensors page {}: the helper answered another question to the temperature", page_id);
  return std::nullopt;
}

// Keeps so_far unless the answer shows an old helper. Outdated therefore replaces NotWorking as
// well as On, while a failed or mismatched answer changes nothing.
State state_from_version(std::uint64_t page_id, const sensors::AskResult& result, State so_far) {
  if (!result) {
    brivane_log::debug(kHardwareSensorsTarget, "Hardware sensors page {}: the helper's version was not told: {}",
                       page_id, result.error().text());
    return so_far;
  }
  if (std::holds_alternative<sensors::Refused>(*result)) {
    brivane_log::debug(kHardwareSensorsTarget,
                       "Hardware sensors page {}: the helper installed is from before helpers told their version",
                       page_id);
    return State::Outdated;
  }
  if (auto* version = std::get_if<sensors::Version>(&*result)) {
    if (sensors::helper_older_than_minimum(version->version)) {
      brivane_log::debug(kHardwareSensorsTarget, "Hardware sensors page {}: the helper installed is {}, older than {}",
                         page_id, version->version, sensors::kMinimumHelperVersion);
      return State::Outdated;
    }
    return so_far;
  }
  brivane_log::warn(kHardwareSensorsTarget,
                    "Hardware sensors page {}: the helper answered another question for its version", page_id);
  return so_far;
}

}  // namespace

asio::awaitable<std::optional<State>> probe_hardware_sensors(std::uint64_t page_id,
                                                             const HardwareSensorsSystem& system) {
  // A named work item: g++ 12 destroys a lambda temporary inside a co_await expression twice
  // (runtime/await_rule.h).
  auto read = [services = system.services, driver = system.driver] { return read_installation(*services, *driver); };
  // The closure holds its own copies of both handles, so the work on the pool does not reach back
  // into `system`.
  auto installation = co_await system.runtime->try_run_blocking(std::move(read));
  // There are two layers of failure: an empty outer result means the work did not run, and an
  // error inside it means the work ran but the installation could not be read.
  if (!installation) {
    brivane_log::warn(kHardwareSensorsTarget, "Hardware sensors page {}: telling what is installed ended: {}", page_id,
                      "the blocking pool stopped before it ran");
    co_return std::nullopt;
  }
  if (!*installation) {
    brivane_log::warn(kHardwareSensorsTarget, "Hardware sensors page {}: what is installed was not told: {}", page_id,
                      installation->error());
    co_return std::nullopt;
  }
  // Without the helper's service there is nobody to ask, so both of those cases return before any
  // question is sent.
  switch (**installation) {
    case HelperInstallation::NotInstalled: co_return State::Off;
    case HelperInstallation::DriverRunsUntilRestart: co_return State::OffAfterRestart;
    case HelperInstallation::Installed: break;
  }

  // Each question is named before its co_await (runtime/await_rule.h).
  auto asking_temperature = system.sensors->ask_with_limit("cpu.temp");
  auto temperature = co_await std::move(asking_temperature);
  // `temperature` is still needed after this: NotWorking with an error means the helper is not
  // running, and NotWorking with an answer means it needs setup.
  auto so_far = state_from_temperature(page_id, temperature);
  // A helper that is not running is not asked for its version.
  if (!so_far || (!temperature && *so_far == State::NotWorking)) co_return so_far;

  auto asking_version = system.sensors->ask_with_limit("version");
  auto version = co_await std::move(asking_version);
  // so_far holds a value here, since the empty case has already returned.
  co_return state_from_version(page_id, version, *so_far);
}

}  // namespace brivane_core::companion

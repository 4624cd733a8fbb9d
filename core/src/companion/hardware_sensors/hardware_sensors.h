// HardwareSensors: the page behind the hardware-sensors switch. It looks at the sensors
// helper when its recheck starts and again 10 s after each look ends, and turns the
// sensors on ("install") or off ("uninstall") by running the helper elevated for at most
// 300 s, then looks again.
//
// Looks and turns overlap; `changes` (raised when a turn starts and when it ends) lets a
// look that began before a turn started or ended be dropped, so the state a turn leaves is
// never overwritten by a look that saw the system before it. A helper that outlives its
// 300 s keeps the page turning until it has ended, so two elevated runs never overlap.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/src/companion/hardware_sensors/elevated_run.h"
#include "core/src/companion/hardware_sensors/hardware_sensors_status.h"
#include "core/src/companion/hardware_sensors/hardware_sensors_system.h"
#include "core/src/page/opening_stream.h"
#include "core/src/page/page_registry.h"
#include "core/src/runtime/spawn.h"

namespace brivane_core::companion {

inline constexpr std::chrono::seconds kRecheckPause{10};
inline constexpr std::chrono::seconds kElevatedLimit{300};
// How often a helper that outlived its limit is looked at until it ends.
inline constexpr std::chrono::seconds kLingeringPoll{1};

class HardwareSensors : public PageRecord<HardwareSensorsStatus>, public std::enable_shared_from_this<HardwareSensors> {
 public:
  static constexpr std::string_view kTypeName = "HardwareSensors";

  // A page in Checking; `helper` is the helper program's absolute path.
  HardwareSensors(PageId id, std::string helper, HardwareSensorsSystem system);
  ~HardwareSensors();

  // The close hook.
  void on_closed() { stop_watch(); }

  // Starts a turn when the state allows it (on: from Off, NotWorking, Outdated; off: from
  // On, NotWorking, Outdated) and returns at once.
  void turn(bool on);

  // Starts the recheck task, stopping one started before.
  void watch();
  void stop_watch();

  // Ends a turn with the run's outcome and the look after it (none: it told nothing).
  void finish_turn(HardwareSensorsTurn turn, HardwareSensorsState before, const ElevatedOutcome& outcome,
                   std::optional<HardwareSensorsState> probed);
  // Applies one look that began when `changes` was `seen`.
  void apply_check(std::uint64_t seen, std::optional<HardwareSensorsState> probed);

  std::uint64_t changes() const;

 private:
  boost::asio::awaitable<void> turn_task(std::string command, HardwareSensorsState before, HardwareSensorsTurn turn);
  boost::asio::awaitable<void> recheck_task();
  // Waits until a helper that outlived its limit has ended (or its end cannot be told).
  boost::asio::awaitable<void> wait_until_ended(brivane_platform::ElevatedProcess& process, const std::string& command);

  const std::string helper_;
  const HardwareSensorsSystem system_;

  mutable std::mutex turn_mutex_;
  std::uint64_t changes_ = 0;
  HardwareSensorsState state_ = HardwareSensorsState::Checking;
  HardwareSensorsTurn failed_turn_ = HardwareSensorsTurn::None;

  std::mutex recheck_mutex_;
  std::optional<runtime::AbortHandle> recheck_;
};

// Opens a page for the helper at `helper` and starts its recheck. The empty path (no helper
// on this system) gives one Unsupported status with page id 0; a path that does not name
// the helper gives one InvalidRequest; neither opens a page.
OpeningStream<HardwareSensors> open_hardware_sensors(PageRegistry<HardwareSensors>& registry, std::string helper,
                                                     HardwareSensorsSystem system);

}  // namespace brivane_core::companion

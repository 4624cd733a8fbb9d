// What the hardware-sensors page publishes: its id, the state of the sensors helper as the
// page last told it, and the turn whose last run failed.
#pragma once

#include <cstdint>
#include <string_view>

namespace brivane_core::companion {

enum class HardwareSensorsState : std::int32_t {
  Unspecified = 0,      // the zero value; never published
  Unsupported = 1,      // this system has no helper (published only with page id 0)
  Checking = 2,         // no look has told anything yet
  Off = 3,              // the helper's service is not installed
  On = 4,               // installed, answers the temperature question, and current
  TurningOn = 5,        // an "install" run is under way
  TurningOff = 6,       // an "uninstall" run is under way
  OffAfterRestart = 7,  // not installed and the driver removed, but the driver runs until a restart
  NotWorking = 8,       // installed, but no pipe, or the helper says it needs setting up
  Outdated = 9,         // older than the minimum version, or tells none
};

// The debug name: "Checking", "TurningOn", ...; "unknown" outside the enumeration.
std::string_view state_name(HardwareSensorsState state);

enum class HardwareSensorsTurn : std::int32_t { None = 0, On = 1, Off = 2 };

struct HardwareSensorsStatus {
  std::uint64_t page_id = 0;
  HardwareSensorsState state = HardwareSensorsState::Unspecified;
  HardwareSensorsTurn failed_turn = HardwareSensorsTurn::None;
  friend bool operator==(const HardwareSensorsStatus&, const HardwareSensorsStatus&) = default;
};

}  // namespace brivane_core::companion

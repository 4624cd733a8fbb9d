/*
 * Gives each page state a fixed name for log lines; the views point at string literals, so they
 * stay valid for the whole run.
 */
#include "core/src/companion/hardware_sensors/hardware_sensors_status.h"

namespace brivane_core::companion {

std::string_view state_name(HardwareSensorsState state) {
  // There is no default case, so a compiler that warns about unhandled enumerators can point out a
  // newly added state.
  switch (state) {
    case HardwareSensorsState::Unspecified: return "Unspecified";
    case HardwareSensorsState::Unsupported: return "Unsupported";
    case HardwareSensorsState::Checking: return "Checking";
    case HardwareSensorsState::Off: return "Off";
    case HardwareSensorsState::On: return "On";
    case HardwareSensorsState::TurningOn: return "TurningOn";
    case HardwareSensorsState::TurningOff: return "TurningOff";
    case HardwareSensorsState::OffAfterRestart: return "OffAfterRestart";
    case HardwareSensorsState::NotWorking: return "NotWorking";
    case HardwareSensorsState::Outdated: return "Outdated";
  }
  // Reached by a number cast to the enumeration without an enumerator, such as 10.
  return "unknown";
}

}  // namespace brivane_core::companion

/*
 * Gathers the system's real services around the caller's runtime. Just the runtime's address is
 * kept, so the runtime must outlive every page made with the result.
 */
#include "core/src/companion/hardware_sensors/hardware_sensors_system.h"

namespace brivane_core::companion {

HardwareSensorsSystem system_hardware_sensors(runtime::Runtime& runtime) {
  return HardwareSensorsSystem{&runtime,
                               runtime::system_clock(),
                               sensors::system_sensors_client(),
                               brivane_platform::system_elevation(),
                               brivane_platform::system_service_manager(),
                               brivane_platform::system_driver_presence()};
}

}  // namespace brivane_core::companion

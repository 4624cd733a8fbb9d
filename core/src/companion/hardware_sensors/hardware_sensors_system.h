// What the hardware-sensors page works with: the runtime whose blocking pool runs the
// elevated helper and the installation reads, the clock of its recheck, the sensors pipe
// client, and the system's elevation, service manager and driver presence.
#pragma once

#include <memory>

#include "core/src/runtime/clock.h"
#include "core/src/runtime/runtime.h"
#include "core/src/sensors/sensors_client.h"
#include "platform/driver_presence.h"
#include "platform/elevation.h"
#include "platform/service_manager.h"

namespace brivane_core::companion {

struct HardwareSensorsSystem {
  runtime::Runtime* runtime = nullptr;  // outlives every page
  std::shared_ptr<runtime::Clock> clock;
  std::shared_ptr<sensors::SensorsClient> sensors;
  std::shared_ptr<brivane_platform::Elevation> elevation;
  std::shared_ptr<brivane_platform::ServiceManager> services;
  std::shared_ptr<brivane_platform::DriverPresence> driver;
};

// The real ones, on `runtime`.
HardwareSensorsSystem system_hardware_sensors(runtime::Runtime& runtime);

}  // namespace brivane_core::companion

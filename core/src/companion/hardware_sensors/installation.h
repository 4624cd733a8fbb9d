// What of the sensors helper is installed: its service, and the hardware-access driver it
// brings, which may run on after its removal until the system restarts.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "platform/driver_presence.h"
#include "platform/service_manager.h"

namespace brivane_core::companion {

// The helper's service (the systemd unit of the helper on Linux).
inline constexpr std::string_view kHelperServiceName = "brivane-sensors.service";

using brivane_platform::ServiceState;

enum class HelperInstallation : std::uint8_t {
  Installed,  // the helper's service exists, running or not
  NotInstalled,
  DriverRunsUntilRestart,  // no helper service, the driver removed, its service still running
};

std::expected<ServiceState, std::string> service_state(brivane_platform::ServiceManager& services,
                                                       std::string_view name);
// Whether the helper's service exists.
std::expected<bool, std::string> helper_service_state(brivane_platform::ServiceManager& services);
// Whether the driver's uninstall entry exists.
std::expected<bool, std::string> pawnio_installed(brivane_platform::DriverPresence& driver);
// True when the driver's uninstall entry is gone and its service runs.
std::expected<bool, std::string> pawnio_driver_lingers(brivane_platform::DriverPresence& driver);

// Blocking; runs on the blocking pool.
std::expected<HelperInstallation, std::string> read_installation(brivane_platform::ServiceManager& services,
                                                                 brivane_platform::DriverPresence& driver);

}  // namespace brivane_core::companion

// Whether the hardware-access driver that the sensors helper installs (PawnIO) is there.
// The driver has no Linux counterpart: its Linux backend reports what two marker files
// say, which the helper's set-up leaves in root-owned folders, so that the states the
// switch shows can still be reached and tested.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace brivane_platform {

// Exists while the driver is installed.
inline constexpr const char* kDriverInstalledMarker = "/var/lib/brivane-sensors/pawnio-installed";
// Exists while the driver runs; in /run, so a restart clears it, as a restart ends a
// driver that lingered after its removal.
inline constexpr const char* kDriverRunningMarker = "/run/brivane-sensors/pawnio-running";

class DriverPresence {
 public:
  virtual ~DriverPresence() = default;
  // Whether the driver's uninstall entry exists, or the system's error.
  virtual std::expected<bool, std::string> installed() = 0;
  // Whether the driver's service runs, or the system's error.
  virtual std::expected<bool, std::string> running() = 0;
};

std::shared_ptr<DriverPresence> marker_file_driver_presence(std::filesystem::path installed_marker,
                                                            std::filesystem::path running_marker);
std::shared_ptr<DriverPresence> system_driver_presence();

}  // namespace brivane_platform

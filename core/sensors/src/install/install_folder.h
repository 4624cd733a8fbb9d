// The helper's install folder and what lies in it. The folder is fixed when the helper is
// built: a privileged process never takes it from its environment.
#pragma once

#include <array>
#include <string_view>

namespace brivane_sensors::install {

#ifndef BRIVANE_INSTALL_FOLDER
#define BRIVANE_INSTALL_FOLDER "/opt/BRIVANE/Companion/sensors"
#endif
inline constexpr std::string_view kInstallFolder = BRIVANE_INSTALL_FOLDER;
inline constexpr std::string_view kLogTarget = "brivane_sensors::install";

// The systemd unit of the service "BrivaneSensors".
inline constexpr std::string_view kUnitName = "brivane-sensors.service";

inline constexpr std::string_view kProgramFile = "brivane-sensors";
inline constexpr std::string_view kModulesFolder = "modules";
inline constexpr std::array<std::string_view, 4> kModuleFiles = {"IntelMSR.bin", "AMDFamily17.bin", "LpcIO.bin",
                                                                 "COPYING"};
inline constexpr std::string_view kPresentMonFile = "PresentMon";
inline constexpr std::string_view kPresentMonLicence = "PresentMon-LICENSE.txt";
inline constexpr std::string_view kPawnioSetupFile = "PawnIO_setup";
inline constexpr std::string_view kPawnioMarker = "pawnio-installed-by-brivane";
inline constexpr std::string_view kSetupLog = "setup.log";
inline constexpr std::string_view kSensorsLog = "sensors.log";

}  // namespace brivane_sensors::install

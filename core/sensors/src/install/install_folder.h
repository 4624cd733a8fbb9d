// The helper's install folder, fixed when the helper is built: a privileged process never
// takes it from its environment.
#pragma once

#include <string_view>

namespace brivane_sensors::install {

#ifndef BRIVANE_INSTALL_FOLDER
#define BRIVANE_INSTALL_FOLDER "/opt/BRIVANE/Companion"
#endif
inline constexpr std::string_view kInstallFolder = BRIVANE_INSTALL_FOLDER;
inline constexpr std::string_view kLogTarget = "brivane_sensors::install";

}  // namespace brivane_sensors::install

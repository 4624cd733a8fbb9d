// The configuration of the core Client for one environment, and the path of the sensors
// helper that the hardware-sensors page runs.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "apps/companion/src/shell/app_dirs.h"
#include "core/src/client/client_config.h"
#include "core/src/client/services_list.h"

namespace brivane_companion {

// The app's reverse-domain identifier; the secure store's service name begins with it.
inline constexpr std::string_view kAppIdentifier = "com.brivane";

// Fails with "the Mothership's address {} is not https" or "the app's data directory is not
// UTF-8"; every other check is the Client's own.
std::expected<brivane_core::client::ClientConfig, std::string> core_config(
    const AppDirs& dirs, const brivane_core::client::Services& services);

// In development runs $BRIVANE_SENSORS_HELPER when set (made absolute), else
// "sensors/brivane-sensors" beside the program's own file, as an absolute path. Fails with
// "the sensors helper cannot be found: {}" or "the sensors helper's path is not UTF-8".
std::expected<std::string, std::string> sensors_helper_path(const AppDirs& dirs);

}  // namespace brivane_companion

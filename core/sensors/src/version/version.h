// The helper's own version: answered to "version" and written in the service's start line.
// The companion offers an update to a helper older than the version it expects.
#pragma once

#include <string_view>

namespace brivane_sensors {

inline constexpr std::string_view kHelperVersion = "0.2.0";

}  // namespace brivane_sensors

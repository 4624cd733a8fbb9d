// Which paths name the sensors helper program.
#pragma once

#include <string_view>

namespace brivane_core::companion {

inline constexpr std::string_view kHelperFileName = "brivane-sensors";

// An absolute path (it begins with "/") whose file name, the text after its last "/", is
// "brivane-sensors" compared without regard to ASCII case.
bool names_sensors_helper(std::string_view path);

}  // namespace brivane_core::companion

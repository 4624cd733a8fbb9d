// The operating system's name where the system's texts show it to people: texts written
// around the Windows name ("Windows does not know the battery's state") name the system
// this build runs on.
#pragma once

#include <string_view>

namespace brivane_platform {

inline constexpr std::string_view kOsName = "Linux";

}  // namespace brivane_platform

// The process's logger: the companion's filter (every level of the system's own targets, only
// Error and Warn of others) over "companion.log" with its 10 MiB bound.
#pragma once

#include <cstdint>

#include "apps/companion/src/shell/app_dirs.h"

namespace brivane_companion {

inline constexpr std::uint64_t kCompanionLogLimit = 10485760;

// Installs the logger once per process, with the maximum level Info in release runs and Debug
// in development runs. When a logger is installed already it says so on the standard error
// stream and changes nothing.
void install_logger(const AppDirs& dirs);

}  // namespace brivane_companion

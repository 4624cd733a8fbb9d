// The local fixed volumes and their space (disk.space). The session set-up lists them once to
// learn whether the kind is available; every reading lists them again.
#pragma once

#include <vector>

#include "core/src/companion/readings/reading_result.h"
#include "core/src/companion/readings/records.h"
#include "platform/drives.h"

namespace brivane_core::companion::readings {

// The fixed volumes in the system's order, possibly none. A volume whose space cannot be read
// is logged at Debug and left out; removable, network, optical and RAM volumes never appear.
ReadingResult<std::vector<DiskSpace>> list_volumes(brivane_platform::Drives& drives);

}  // namespace brivane_core::companion::readings

// The current process's id, which names files that only this process writes.
#pragma once

#include <cstdint>

namespace brivane_platform {

std::uint32_t current_process_id();

}  // namespace brivane_platform

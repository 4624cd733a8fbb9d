// Waiting for another process (not necessarily a child) to end: the apply step of an update
// waits for the program it replaces.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <system_error>

namespace brivane_platform {

// True once the process `pid` has ended (or never existed), false when `limit` passed
// first; the system's error when its end cannot be watched. No polling loop: the wait
// sleeps in the kernel.
std::expected<bool, std::error_code> wait_for_process_end(std::uint32_t pid, std::chrono::milliseconds limit);

}  // namespace brivane_platform

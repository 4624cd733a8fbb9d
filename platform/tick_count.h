// Milliseconds since the computer started, counting the time it slept (the Windows tick
// count, GetTickCount64).
#pragma once

#include <cstdint>
#include <memory>

namespace brivane_platform {

class TickCount {
 public:
  virtual ~TickCount() = default;
  virtual std::uint64_t tick_count64() = 0;
  // The 32-bit tick count (GetTickCount), which wraps about every 49.7 days; the last input
  // time is given in it.
  std::uint32_t tick_count() { return static_cast<std::uint32_t>(tick_count64()); }
};

std::shared_ptr<TickCount> system_tick_count();

}  // namespace brivane_platform

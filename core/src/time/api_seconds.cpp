#include "core/src/time/api_seconds.h"

#include <cmath>
#include <limits>

namespace brivane_core {

std::int64_t api_seconds_to_ms(double seconds) {
  if (std::isnan(seconds)) return 0;
  const double ms = std::round(seconds * 1000.0);
  // 2^63 is exact as a double; every double below it converts without overflow.
  constexpr double kLimit = 9'223'372'036'854'775'808.0;
  if (ms >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (ms <= -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(ms);
}

}  // namespace brivane_core

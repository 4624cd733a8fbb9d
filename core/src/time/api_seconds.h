// The HTTP API gives times as seconds since 1970 in floating point; the core keeps them as
// whole milliseconds.
#pragma once

#include <cstdint>

namespace brivane_core {

// The seconds times 1000, rounded to the nearest integer with halves away from zero; a
// value that is not a number gives 0, and values beyond the signed 64-bit range give the
// nearest end of that range.
std::int64_t api_seconds_to_ms(double seconds);

}  // namespace brivane_core

/*
 * Checks the conversion from seconds to milliseconds against a table of inputs, covering rounding
 * on both sides of zero, the ends of the 64-bit range, infinities and NaN.
 */
#include "core/src/time/api_seconds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace brivane_core {
namespace {

TEST(ApiSecondsTest, RoundsHalvesAwayFromZeroAndSaturates) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  // The limit is about 9.223e18 ms: 9.2e15 s gives 9.2e18 and still fits, while 1e16 s gives 1e19
  // and is held at the maximum.
  const struct {
    double seconds;
    std::int64_t ms;
  } cases[] = {
      {12.3456, 12346},
      {1.0005, 1001},
      {-1.0005, -1001},
      {0.1234, 123},
      {0.1236, 124},
      {0.0005, 1},
      {-0.0004, 0},
      {1'700'000'000.25, 1'700'000'000'250},
      {1e16, kMax},
      {9.2e15, 9'200'000'000'000'000'000},
      {-1e16, kMin},
      {std::numeric_limits<double>::infinity(), kMax},
      {-std::numeric_limits<double>::infinity(), kMin},
      {std::nan(""), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(api_seconds_to_ms(c.seconds), c.ms) << c.seconds;
}

}  // namespace
}  // namespace brivane_core

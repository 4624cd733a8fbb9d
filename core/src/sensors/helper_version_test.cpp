/*
 * Checks which texts count as older than the minimum, and which numbers a valid text gives.
 */
#include "core/src/sensors/helper_version.h"

#include <gtest/gtest.h>

namespace brivane_core::sensors {
namespace {

TEST(HelperVersion, OlderThanTheMinimum) {
  struct Case {
    const char* version;
    bool older;
  };
  // Pieces compare as numbers, so "0.10.0" passes; "0.10" is older only because it does not parse.
  const Case cases[] = {
      {"0.2.0", false},
      {"+0.3.0", false},
      {"0.2.1", false},
      {"1.0.0", false},
      {"0.10.0", false},
      {"0.1.9", true},
      {"0.10", true},
      {"abc", true},
      {"0.2.0-beta", true},
      {"", true},
      {"0.2.0.1", true},
      {"-0.3.0", true},
      {"0..2", true},
      {"0.+.2", true},
      {"++0.3.0", true},
      {"0.2. 0", true},
      {"0.2.18446744073709551616", true},
      {"0.1.18446744073709551615", true},
  };
  for (const auto& c : cases) EXPECT_EQ(helper_older_than_minimum(c.version), c.older) << c.version;
}

TEST(HelperVersion, ParsesThreeNumbers) {
  EXPECT_EQ(parse_version("+1.+2.3"), (HelperVersion{1, 2, 3}));
  // The largest 64-bit value still fits, and leading zeros change nothing: "007" gives 7.
  EXPECT_EQ(parse_version("18446744073709551615.0.007"), (HelperVersion{18446744073709551615u, 0, 7}));
  EXPECT_EQ(parse_version("1.2"), std::nullopt);
}

}  // namespace
}  // namespace brivane_core::sensors

/*
 * Pins the written form of doubles to exact strings, then checks that the text reads back as the
 * same value. The first test covers layout, the second precision.
 */
#include "core/src/json/number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace brivane_core::json {
namespace {

TEST(FormatDouble, WritesTheShortestFormByTheDecimalExponent) {
  struct Case {
    double value;
    const char* text;
  };
  // The cases sit on both sides of each switch in layout: 1e15 and 1e-5 stay plain, 1e16 and 1e-6
  // take an exponent.
  const Case cases[] = {
      {0.1, "0.1"},
      {1.0, "1.0"},
      {12.0, "12.0"},
      {100.0, "100.0"},
      {12.25, "12.25"},
      {-41.5, "-41.5"},
      {1e15, "1000000000000000.0"},
      {123456789012345.6, "123456789012345.6"},
      {1e16, "1e+16"},
      {1.5e16, "1.5e+16"},
      {1e-5, "0.00001"},
      {1.25e-5, "0.0000125"},
      {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {18446744073709551616.0, "1.8446744073709552e+19"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {0.30000000000000004, "0.30000000000000004"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_double(c.value), c.text) << c.text;
}

TEST(FormatDouble, ReadsBackAsTheSameDouble) {
  // The last literal is 2^53 + 1, which a double cannot hold; it is already rounded before
  // formatting.
  for (double value : {0.1, 1.0 / 3.0, 2.0 / 3.0 * 1e300, 1e-310, 123.456e-9, 9007199254740993.0}) {
    EXPECT_EQ(std::strtod(format_double(value).c_str(), nullptr), value) << format_double(value);
  }
}

}  // namespace
}  // namespace brivane_core::json

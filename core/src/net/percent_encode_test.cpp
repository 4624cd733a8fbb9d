/*
 * Runs the escaping over a table of inputs with their expected outputs, from path separators to a
 * two-byte character and a NUL byte.
 */
#include "core/src/net/percent_encode.h"

#include <gtest/gtest.h>

namespace brivane_core::net {
namespace {

TEST(PercentEncodeSegment, EscapesEverythingButTheUnreservedSet) {
  struct Case {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"a b", "a%20b"},
      {"a/b", "a%2Fb"},
      {"?#%", "%3F%23%25"},
      {"\xC3\xBC", "%C3%BC"},  // ü
      {"ABCxyz019!'()*-._~", "ABCxyz019!'()*-._~"},
      {"", ""},
      {"+=&:@", "%2B%3D%26%3A%40"},
      {std::string_view("\0\x7F", 2), "%00%7F"},
  };
  // Prints the input on a mismatch, since every case fails at this same line.
  for (const auto& c : cases) EXPECT_EQ(percent_encode_segment(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace brivane_core::net

/*
 * Pins down the name rule at its edges: which characters are trimmed, how length is counted, and
 * how broken UTF-8 is treated. The expected values are written as raw bytes, so they do not depend
 * on the source file's encoding.
 */
#include "core/src/companion/computer_name.h"

#include <gtest/gtest.h>

#include <string>

namespace brivane_core::companion {
namespace {

TEST(ComputerName, TrimsWhiteSpaceAndUnicodeSpacesAtBothEndsOnly) {
  struct Case {
    std::string text;
    std::string trimmed;
  } cases[] = {
      {" \xEF\xBB\xBFOffice PC\xE3\x80\x80", "Office PC"},  // space, U+FEFF ... U+3000
      {"\t\n\v\f\r Office\xC2\xA0PC \xE2\x80\xAF", "Office\xC2\xA0PC"},
      {"\xC2\x85Office", "\xC2\x85Office"},          // U+0085 stays
      {"Office\xE1\xA0\x8E", "Office\xE1\xA0\x8E"},  // U+180E stays
      {"\xE2\x80\x80\xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xA9\xE2\x81\x9F\xE1\x9A\x80", ""},
      {"\xFF Office \xFF", "\xFF Office \xFF"},  // broken bytes are not white space
  };
  // In the last case trimming stops at the undecodable FF on each side, so the spaces inside it
  // stay.
  for (const auto& c : cases) EXPECT_EQ(trim_name(c.text), c.trimmed) << c.text;
}

TEST(ComputerName, IsValidWithOneToSixtyFourUtf16UnitsOnceTrimmed) {
  EXPECT_FALSE(is_valid_name(""));
  // Not empty as given, but nothing is left after trimming.
  EXPECT_FALSE(is_valid_name(" \t\xE3\x80\x80"));
  EXPECT_TRUE(is_valid_name("  a  "));
  EXPECT_TRUE(is_valid_name(std::string(64, 'a')));
  EXPECT_FALSE(is_valid_name(std::string(65, 'a')));
  // A character beyond the basic plane counts two units.
  std::string emoji;
  // Each character takes four bytes and two units, so 32 of them are 128 bytes yet exactly 64
  // units.
  for (int i = 0; i < 32; ++i) emoji += "\xF0\x9F\x96\xA5";
  EXPECT_EQ(utf16_length(emoji), 64u);
  EXPECT_TRUE(is_valid_name(emoji));
  EXPECT_FALSE(is_valid_name(emoji + "a"));
  EXPECT_FALSE(is_valid_name(emoji + "\xF0\x9F\x96\xA5"));  // 33 of them: 66 units
  EXPECT_TRUE(is_well_formed_utf8("Office \xE3\x80\x80"));
  EXPECT_FALSE(is_well_formed_utf8("Office \xFF"));
  EXPECT_FALSE(is_well_formed_utf8("\xED\xA0\x80"));  // a surrogate
}

}  // namespace
}  // namespace brivane_core::companion

/*
 * Tests the decoder against hand-written byte sequences, then the encoder by decoding what it
 * wrote. The second test relies on the decoder that the first one pins down.
 */
#include "platform/utf8.h"

#include <gtest/gtest.h>

namespace brivane_platform {
namespace {

TEST(Utf8, DecodesWellFormedSequencesAndTakesOneByteOfAnyOther) {
  struct Case {
    std::string_view text;
    char32_t code_point;
    std::size_t length;
    bool valid;
  };
  // The valid rows sit at the edges of the two-, three- and four-byte ranges, and several invalid
  // ones just outside: E0 9F BF would decode to 0x7FF, below the three-byte minimum of 0x800, and
  // F4 90 80 80 to 0x110000. An invalid row expects length 1 however many bytes follow, so that a
  // reader resumes at the very next byte.
  const Case cases[] = {
      {"A", U'A', 1, true},
      {"\xC2\x80", 0x80, 2, true},
      {"\xDF\xBF", 0x7FF, 2, true},
      {"\xE0\xA0\x80", 0x800, 3, true},
      {"\xEF\xBF\xBF", 0xFFFF, 3, true},
      {"\xF0\x90\x80\x80", 0x10000, 4, true},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},
      {"\xC1\xBF", 0xFFFD, 1, false},          // overlong two bytes
      {"\xE0\x9F\xBF", 0xFFFD, 1, false},      // overlong three bytes
      {"\xF0\x8F\xBF\xBF", 0xFFFD, 1, false},  // overlong four bytes
      {"\xED\xA0\x80", 0xFFFD, 1, false},      // a surrogate
      {"\xF4\x90\x80\x80", 0xFFFD, 1, false},  // past U+10FFFF
      {"\xF5\x80\x80\x80", 0xFFFD, 1, false},  // no such lead byte
      {"\x80", 0xFFFD, 1, false},              // a continuation byte alone
      {"\xE2\x82", 0xFFFD, 1, false},          // cut short by the end
      {"\xE2\x82"
       "A",
       0xFFFD, 1, false},  // cut short by another character
  };
  for (const auto& c : cases) {
    const Utf8Char decoded = decode_utf8(c.text, 0);
    // The input is printed on failure because the loop would otherwise not show which row failed.
    EXPECT_EQ(decoded.code_point, c.code_point) << testing::PrintToString(c.text);
    EXPECT_EQ(decoded.length, c.length) << testing::PrintToString(c.text);
    EXPECT_EQ(decoded.valid, c.valid) << testing::PrintToString(c.text);
  }
}

TEST(Utf8, EncodesEveryLengthBackToTheSameCharacter) {
  // The lowest and highest value of each encoded length, from one byte to four.
  for (const char32_t code_point :
       {U'\0', U'\x7F', U'\x80', U'\x7FF', U'\x800', U'\xFFFF', U'\U00010000', U'\U0010FFFF'}) {
    std::string text;
    append_utf8(text, code_point);
    const Utf8Char decoded = decode_utf8(text, 0);
    EXPECT_TRUE(decoded.valid);
    EXPECT_EQ(decoded.code_point, code_point);
    // Equal lengths show that the encoder appended this one sequence and nothing after it.
    EXPECT_EQ(decoded.length, text.size());
  }
}

}  // namespace
}  // namespace brivane_platform

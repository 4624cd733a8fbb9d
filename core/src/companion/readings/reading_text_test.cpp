#include "core/src/companion/readings/reading_text.h"

#include <gtest/gtest.h>

namespace brivane_core::companion::readings {
namespace {

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(ReadingTextTest, CutsAtTwoHundredFiftySixUtf16Units) {
  const std::string emoji = "\xF0\x9F\x8E\xB5";  // U+1F3B5, two UTF-16 units
  struct Case {
    std::string text;
    std::string cut;
  };
  const Case cases[] = {
      {repeat("a", 300), repeat("a", 256)},
      {repeat("a", 256), repeat("a", 256)},
      {repeat(emoji, 200), repeat(emoji, 128)},
      // The emoji would take units 256 and 257, so it goes whole.
      {repeat("a", 255) + emoji, repeat("a", 255)},
      // Characters of two and three UTF-8 bytes count one unit each.
      {repeat("\xC3\xA9", 257), repeat("\xC3\xA9", 256)},
      {repeat("\xE2\x82\xAC", 256) + "x", repeat("\xE2\x82\xAC", 256)},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(truncate_utf16(c.text), c.cut) << c.text.size() << " bytes";
  }
}

TEST(ReadingTextTest, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim_white_space(" \t\n title \r"), "title");
  EXPECT_EQ(trim_white_space("\xC2\xA0\xE3\x80\x80 x \xE2\x80\x83"), "x");  // no-break, ideographic, em spaces
  EXPECT_EQ(trim_white_space("   "), "");
  EXPECT_EQ(trim_white_space("\xE2\x80\x8B"), "\xE2\x80\x8B");  // a zero-width space is not white space
  EXPECT_EQ(trim_white_space("\x85 a"), "\x85 a");              // a lone continuation byte is not NEL
}

}  // namespace
}  // namespace brivane_core::companion::readings

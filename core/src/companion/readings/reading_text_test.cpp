#include "core/src/companion/readings/reading_text.h"

#include <gtest/gtest.h>

namespace brivane_core::companion::readings {
namespace {

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(TruncateUtf16, KeepsTheLongestPrefixOfWholeCharactersWithin256Units) {
  const std::string e_acute = "\xC3\xA9";        // one unit, two bytes
  const std::string emoji = "\xF0\x9F\x98\x80";  // U+1F600: two units
  struct Case {
    std::string text;
    std::string cut;
  };
  const Case cases[] = {
      {"", ""},
      {std::string(256, 'a'), std::string(256, 'a')},
      {std::string(257, 'a'), std::string(256, 'a')},
      // Units, not bytes: 300 two-byte characters keep 256 of them.
      {repeat(e_acute, 300), repeat(e_acute, 256)},
      // A pair that would end at unit 257 is left out whole.
      {std::string(255, 'a') + emoji, std::string(255, 'a')},
      {std::string(254, 'a') + emoji + "b", std::string(254, 'a') + emoji},
      // A byte that is not UTF-8 counts one unit and is kept as it is.
      {std::string(255, 'a') + "\xFF" + "b", std::string(255, 'a') + "\xFF"},
      // 200 emoji are 400 units: 128 of them stay.
      {repeat(emoji, 200), repeat(emoji, 128)},
  };
  for (const auto& c : cases) EXPECT_EQ(truncate_utf16(c.text), c.cut) << c.text.size() << " bytes";
}

TEST(TrimWhiteSpace, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim_white_space(" \t\n title \r"), "title");
  EXPECT_EQ(trim_white_space("\xC2\xA0\xE3\x80\x80 x y \xE2\x80\x83"), "x y");  // no-break, ideographic, em spaces
  EXPECT_EQ(trim_white_space("   "), "");
  EXPECT_EQ(trim_white_space(""), "");
  EXPECT_EQ(trim_white_space("\xE2\x80\x8B"), "\xE2\x80\x8B");  // a zero-width space is not white space
  EXPECT_EQ(trim_white_space("\x85 a"), "\x85 a");              // a lone continuation byte is not NEL
}

}  // namespace
}  // namespace brivane_core::companion::readings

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
  const std::string e_acute = "\xC3\xA9";      // one unit, two bytes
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
  };
  for (const auto& c : cases) EXPECT_EQ(truncate_utf16(c.text), c.cut) << c.text.size() << " bytes";
}

}  // namespace
}  // namespace brivane_core::companion::readings

/*
 * Runs tables of input and exact expected output through the two conversions, covering plain text,
 * surrogate pairs and malformed input.
 */
#include "platform/utf16.h"

#include <gtest/gtest.h>

namespace brivane_platform {
namespace {

TEST(Utf16, ToUtf8ReplacesUnpairedSurrogatesAndStopsAtNul) {
  const std::pair<std::u16string, std::string> cases[] = {
      {u"C:\\", "C:\\"},
      {u"caf\u00E9 \u20AC", "caf\xC3\xA9 \xE2\x82\xAC"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {std::u16string{u'a', char16_t(0xD83D), u'b'},
       "a\xEF\xBF\xBD"
       "b"},                                                      // high without low
      {std::u16string{char16_t(0xDE00), u'x'}, "\xEF\xBF\xBDx"},  // low without high
      {std::u16string{char16_t(0xD83D)}, "\xEF\xBF\xBD"},         // high at the end
      {std::u16string{u'0', u',', u'1', 0, u'x'}, "0,1"},
  };
  for (const auto& [units, text] : cases) EXPECT_EQ(utf8_from_utf16(units), text);
}

TEST(Utf16, FromUtf8ReplacesEachByteOutsideAWellFormedSequence) {
  // The literal after \xFF is split because "b" is a hex digit and would otherwise be read into
  // the escape.
  const std::pair<std::string, std::u16string> cases[] = {
      {"/media/ana/USB STICK", u"/media/ana/USB STICK"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"a\xFF"
       "b",
       u"a\uFFFDb"},
      {"\xC0\xAF", u"\uFFFD\uFFFD"},            // an overlong "/"
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // a surrogate written in UTF-8
      {"\xE2\x82", u"\uFFFD\uFFFD"},            // cut short
  };
  for (const auto& [text, units] : cases) EXPECT_EQ(utf16_from_utf8(text), units);
}

}  // namespace
}  // namespace brivane_platform

/*
 * Tests request parsing at its edges: which trailing characters are trimmed, which texts count as
 * process ids, and how RequestLineReader judges lines that are split, unterminated, overlong or
 * not UTF-8. Separate inputs get separate readers, because a reader keeps its buffer after giving
 * a verdict.
 */
#include "core/sensors/src/server/request_line.h"

#include <gtest/gtest.h>

#include <string>

namespace brivane_sensors::server {
namespace {

TEST(TrimRequest, RemovesTrailingUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string in;
    std::string out;
  };
  // The characters beyond ASCII take two or three bytes in UTF-8, so trimming has to remove whole
  // characters, not single bytes.
  const Case cases[] = {
      {"cpu.temp\r\n", "cpu.temp"},
      {"cpu.temp   \n", "cpu.temp"},
      {"cpu.temp\t\v\f", "cpu.temp"},
      {"cpu.temp\u00a0", "cpu.temp"},              // no-break space
      {"cpu.temp\u3000\u2029\u0085", "cpu.temp"},  // ideographic space, paragraph separator, next line
      {" cpu.temp", " cpu.temp"},                  // leading white space stays
      {"cpu.\u00a0temp ", "cpu.\u00a0temp"},
      {"cpu.temp\u200b", "cpu.temp\u200b"},  // zero width space is no white space
      {"game.fps ", "game.fps"},
      {"\r\n \u00a0", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_request(c.in), c.out) << c.in;
}

TEST(ParseProcessId, TakesUnsigned32BitDecimalsWithOnePlus) {
  EXPECT_EQ(parse_process_id("1234"), 1234u);
  EXPECT_EQ(parse_process_id("+1234"), 1234u);
  EXPECT_EQ(parse_process_id("0"), 0u);
  EXPECT_EQ(parse_process_id("007"), 7u);
  EXPECT_EQ(parse_process_id("4294967295"), 4294967295u);
  // 4294967296 is one past the 32-bit maximum, and the twenty nines overflow 64 bits as well. The
  // last entry is a digit outside ASCII.
  for (const char* bad :
       {"", "+", "-1", "++1", " 12", "12 ", "4294967296", "99999999999999999999", "12a", "0x10", "\u0661"}) {
    EXPECT_EQ(parse_process_id(bad), std::nullopt) << bad;
  }
}

TEST(RequestLineReader, EndsAtTheFirstLineFeedEvenAcrossReads) {
  RequestLineReader reader;
  EXPECT_TRUE(std::holds_alternative<LineIncomplete>(reader.add("cpu.")));
  // The line feed comes with the second read, which also brings the next line. That line is
  // dropped, and the carriage return stays because trimming is a separate step.
  auto done = reader.add("temp\r\nversion\n");
  ASSERT_TRUE(std::holds_alternative<LineComplete>(done));
  EXPECT_EQ(std::get<LineComplete>(done).line, "cpu.temp\r");
}

TEST(RequestLineReader, TheEndOfTheStreamEndsTheLine) {
  RequestLineReader reader;
  reader.add("version");
  auto done = reader.finish();
  ASSERT_TRUE(std::holds_alternative<LineComplete>(done));
  EXPECT_EQ(std::get<LineComplete>(done).line, "version");

  RequestLineReader empty;
  auto nothing = empty.finish();
  // A stream that ends without a byte gives a complete, empty line, so the caller has to judge an
  // empty request.
  ASSERT_TRUE(std::holds_alternative<LineComplete>(nothing));
  EXPECT_EQ(std::get<LineComplete>(nothing).line, "");
}

TEST(RequestLineReader, TakesLinesUpToTheCapAndRefusesLonger) {
  RequestLineReader at_cap;
  // The cap does not count the line feed: 8192 bytes and "\n" fill the 8193 bytes the buffer may
  // hold and still pass.
  auto done = at_cap.add(std::string(kMaxRequestBytes, 'x') + "\n");
  ASSERT_TRUE(std::holds_alternative<LineComplete>(done));
  EXPECT_EQ(std::get<LineComplete>(done).line.size(), kMaxRequestBytes);

  RequestLineReader over;
  EXPECT_TRUE(std::holds_alternative<LineIncomplete>(over.add(std::string(kMaxRequestBytes, 'x'))));
  // One more byte without a line feed is past the cap; the reader does not wait for the rest.
  EXPECT_TRUE(std::holds_alternative<LineTooLong>(over.add("x")));

  RequestLineReader over_at_end;
  // This add already answers LineTooLong; finish finds the same 8193 bytes held and agrees.
  over_at_end.add(std::string(kMaxRequestBytes + 1, 'x'));
  EXPECT_TRUE(std::holds_alternative<LineTooLong>(over_at_end.finish()));
}

TEST(RequestLineReader, TextThatIsNotUtf8DoesNotRead) {
  // The three inputs are a byte that UTF-8 never uses, an overlong form of "/" and an encoded
  // surrogate.
  for (const std::string& bad :
       {std::string("cpu.temp\xff\n"), std::string("\xc0\xaf\n"), std::string("\xed\xa0\x80\n")}) {
    RequestLineReader reader;
    EXPECT_TRUE(std::holds_alternative<LineNotText>(reader.add(bad))) << bad;
  }
  // Bytes after the line feed are not the request's.
  RequestLineReader reader;
  EXPECT_TRUE(std::holds_alternative<LineComplete>(reader.add("version\n\xff")));
}

}  // namespace
}  // namespace brivane_sensors::server

/*
 * Feeds texts to parse_codex_timestamp and compares the milliseconds, in three groups: texts that
 * read, texts that lack a usable piece, and pieces at the edge of the 64-bit range. The tables
 * also fix the lenient behaviour, so making the parser stricter will fail them.
 */
#include "core/src/companion/readings/ai/codex_timestamp.h"

#include <gtest/gtest.h>

namespace brivane_core::companion::readings::ai {
namespace {

// 03:04:05.678 on 2 January 2025 in UTC.
constexpr std::int64_t kInstant = 1'735'787'045'678;
constexpr std::int64_t kHour = 3'600'000;

// The first three cases name one instant: 21:34 at -05:30 is 27:04 UTC, which is 03:04 on the next
// day. The half millisecond in ".6785" rounds up to 679.
TEST(CodexTimestampTest, ReadsTheSameInstantWhateverTheOffset) {
  const struct {
    std::string_view text;
    std::int64_t ms;
  } cases[] = {
      {"2025-01-02T03:04:05.678Z", kInstant},
      {"2025-01-02T04:04:05.678+01:00", kInstant},
      {"2025-01-01T21:34:05.678-05:30", kInstant},
      {"2025-01-02T03:04:05Z", kInstant - 678},
      {"2025-01-02T03:04:05.6785Z", kInstant + 1},
      {"1970-01-01T00:00:00Z", 0},
      {"1969-12-31T23:59:59.999Z", -1},
      {"+2025-01-02T03:04:05.678Z", kInstant},
      {"2025-01-02-junk-07T03:04:05.678Z", kInstant},
      {"2025-01-02T03:04:05.678:99Z", kInstant},
      {"2025-01-02T03:04:5.678e0Z", kInstant},
      // Nothing is range-checked: the pieces simply add up.
      {"2025-13-01T00:00:00Z", 1'767'225'600'000},
      {"2026-01-01T00:00:00Z", 1'767'225'600'000},
      {"2025-01-01T24:00:00Z", 1'735'776'000'000},
      {"2025-01-02T00:00:00Z", 1'735'776'000'000},
      {"2025-01-02T-1:00:00Z", 1'735'776'000'000 - kHour},
      {"1970-01-01T00:00:nanZ", 0},
  };
  for (const auto& c : cases) {
    // Names the failing text, as the checks of all cases share one line.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_codex_timestamp(c.text), c.ms);
  }
}

// Each text fails at one step: an offset without a colon, an empty piece, a trailing "+" that
// starts an empty offset, or a year too large for 64 bits, which is refused and not wrapped.
TEST(CodexTimestampTest, ATextWithoutEveryPieceReadsAsNothing) {
  for (const std::string_view text : {
           "",
           "T",
           "2025-01-02 03:04:05.678Z",
           "2025-01T03:04:05Z",
           "2025-01-02T03:04Z",
           "2025-01-02T03:04:05",
           "2025-01-02T03:04:05+0100",
           "2025-01-02T03:04:05+01:xx",
           "2025-01-0xT03:04:05Z",
           "2025-01-02T03:04:aZ",
           "2025-01-02T03:04:Z",
           "2025-01-02T03::05Z",
           "-2025-01-02T03:04:05Z",
           "2025-01-02T03:04:+-5Z",
           "2025-01-02T03:04:05.678Z+",
           "99999999999999999999-01-02T03:04:05Z",
       }) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_codex_timestamp(text), std::nullopt);
  }
}

TEST(CodexTimestampTest, ExtremePiecesWrapInsteadOfOverflowing) {
  // Infinity saturates in seconds_to_ms, and with every other piece adding 0 the limit comes out
  // unchanged.
  EXPECT_EQ(parse_codex_timestamp("1970-01-01T00:00:infZ"), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(parse_codex_timestamp("1970-01-01T00:00:-1e300Z"), std::numeric_limits<std::int64_t>::min());
  // The sanitisers stop the test if any step overflows.
  EXPECT_TRUE(
      parse_codex_timestamp("9223372036854775807-9223372036854775807-9223372036854775807T"
                            "9223372036854775807:9223372036854775807:1e300"
                            "-9223372036854775807:9223372036854775807"));
  // Reaches the lowest 64-bit value in hours and minutes. Only the presence of a result is
  // checked, not its wrapped value.
  EXPECT_TRUE(
      parse_codex_timestamp("9223372036854775807-01-9223372036854775807T"
                            "-9223372036854775808:-9223372036854775808:-1e300Z"));
}

}  // namespace
}  // namespace brivane_core::companion::readings::ai

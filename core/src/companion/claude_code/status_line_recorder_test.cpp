/*
 * Drives the recorder through its public functions and checks what each call leaves behind: the
 * returned text, the usage file and the log. The folder fixture supplies the file helpers and the
 * captured log records. Most inputs are small JSON texts, with broken ones added to show that the
 * output does not depend on the limits being kept.
 */
#include "core/src/companion/claude_code/status_line_recorder.h"

#include <gtest/gtest.h>

#include <chrono>

#include "core/src/companion/claude_code/claude_code_test_folder.h"
#include "core/src/json/value.h"

namespace brivane_core::companion::claude_code {
namespace {

using brivane_log::Level;

// Cut to whole milliseconds like the recorder's own time, so that readings before and after a call
// can bracket it.
std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class StatusLineRecorderTest : public ClaudeCodeFolderTest {};

TEST_F(StatusLineRecorderTest, KeepsTheThreeLimitsInTheirOrderWithTheTime) {
  // The limits come out of order, with an unlisted key and a text in place of an object: the file
  // must reorder them, drop "extra" and keep the text unexamined.
  constexpr std::string_view kInput = R"({"model": {"id": "opus"}, "rate_limits": {
    "seven_day": {"used_percentage": 40, "resets_at": 1767300000},
    "extra": 1,
    "five_hour": {"used_percentage": 12.25},
    "spend_limit": "whatever it is"}})";
  const auto before = now_ms();
  EXPECT_EQ(record_status_line_input(kInput, false), "");
  const auto after = now_ms();

  const auto file = json::parse_value(read(kUsageFileName)).value();
  const auto& record = file.as_object();
  ASSERT_EQ(record.size(), 2u);
  EXPECT_EQ(record.begin()->key(), "rate_limits");
  const auto reported_at = json::as_i64(record.at("reported_at"));
  ASSERT_TRUE(reported_at);
  // Both bounds are inclusive because the whole call can fall within one millisecond.
  EXPECT_GE(*reported_at, before);
  EXPECT_LE(*reported_at, after);
  const auto text = read(kUsageFileName);
  // The comparison stops before "reported_at", whose value differs in each run; the expected text
  // therefore ends with that key's indentation.
  EXPECT_EQ(text.substr(0, text.find("\"reported_at\"")), R"({
  "rate_limits": {
    "five_hour": {
      "used_percentage": 12.25
    },
    "seven_day": {
      "used_percentage": 40,
      "resets_at": 1767300000
    },
    "spend_limit": "whatever it is"
  },
  )");
  EXPECT_TRUE(logs->has(Level::Debug, "Claude Code usage: recorded 3 of its limits"));
}

TEST_F(StatusLineRecorderTest, RecordsNothingWithoutRateLimitsAndAnEmptyObjectForEmptyOnes) {
  // Null, a missing key, an array in place of the object, and a root that is no object: none of
  // them counts as a failure, so the log must stay empty too.
  for (const std::string_view input :
       {R"({"rate_limits": null})", R"({"model": "opus"})", R"({"rate_limits": [1]})", "[]"}) {
    SCOPED_TRACE(input);
    EXPECT_EQ(record_status_line_input(input, true), input);
    EXPECT_FALSE(exists(kUsageFileName));
    EXPECT_TRUE(logs->records().empty());
  }
  record_status_line_input(R"({"rate_limits": {}})", false);
  EXPECT_TRUE(read(kUsageFileName).starts_with("{\n  \"rate_limits\": {},\n  \"reported_at\": "));
  EXPECT_TRUE(logs->has(Level::Debug, "Claude Code usage: recorded 0 of its limits"));
}

TEST_F(StatusLineRecorderTest, PassesTheInputOnInPureAscii) {
  const struct {
    std::string_view input;
    std::string_view output;
  } cases[] = {
      {"{\"a\": \"caf\u00e9\"}", R"({"a": "caf\u00e9"})"},
      {"{\"a\": \"\U0001F600\"}", R"({"a": "\ud83d\ude00"})"},
      {"{\"a\": \"\u20ac\\n\"}", R"({"a": "\u20ac\n"})"},
      {"\x7f plain ascii stays", "\x7f plain ascii stays"},
      {"bad \xff byte", R"(bad \ufffd byte)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    EXPECT_EQ(record_status_line_input(c.input, true), c.output);
    EXPECT_EQ(record_status_line_input(c.input, false), "");
  }
}

TEST_F(StatusLineRecorderTest, AFailureToKeepTheLimitsIsLoggedAndTheOutputStillComes) {
  // Parsing fails, yet the same text still comes back with its last character escaped.
  EXPECT_EQ(record_status_line_input("not json \u00e9", true), R"(not json \u00e9)");
  EXPECT_TRUE(logs->has(Level::Error,
                        "Claude Code usage: its limits were not kept: decoding error (Claude Code's status line "
                        "input: expected ident at line 1 column 2)"));
  EXPECT_FALSE(exists(kUsageFileName));

  logs->clear();
  brivane_platform::testing::ScopedEnv elsewhere("CLAUDE_CONFIG_DIR", (dir / "missing").string());
  // An empty object is enough to reach the write, which fails because the folder does not exist.
  EXPECT_EQ(record_status_line_input(R"({"rate_limits": {}})", true), R"({"rate_limits": {}})");
  EXPECT_TRUE(logs->has(Level::Error,
                        "Claude Code usage: its limits were not kept: storage error (a file of Claude Code's "
                        "cannot be written: No such file or directory (os error 2))"));
}

// 1'999'999 ns is cut to 1 ms, not rounded to 2, and the largest input is only divided, so it
// cannot overflow.
TEST(RecordedAtTest, NeverGoesBelowZero) {
  EXPECT_EQ(recorded_at_ms(-1), 0);
  EXPECT_EQ(recorded_at_ms(1'999'999), 1);
  EXPECT_EQ(recorded_at_ms(std::numeric_limits<std::int64_t>::max()), 9'223'372'036'854);
}

}  // namespace
}  // namespace brivane_core::companion::claude_code

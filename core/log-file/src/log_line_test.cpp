/*
 * Pins the exact text of time stamps and log lines with literal strings, so a change in layout,
 * padding or rounding fails here even where other tests build their expectation with the formatter
 * itself.
 */
#include "core/log-file/src/log_line.h"

#include <gtest/gtest.h>

namespace brivane_log {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

TEST(LogLineTest, TimeHasThreeFractionDigitsCutNotRounded) {
  // 999999 microseconds must stay at .999; rounding would carry into the next second.
  const std::pair<system_clock::time_point, std::string_view> cases[] = {
      {sys_days{2025y / 3 / 4} + 5h + 6min + 7s + 89900us, "2025-03-04T05:06:07.089Z"},
      {sys_days{2025y / 3 / 4} + 5h + 6min + 7s + 999999us, "2025-03-04T05:06:07.999Z"},
      {sys_days{2024y / 2 / 29} + 23h + 59min + 59s + 1ms, "2024-02-29T23:59:59.001Z"},
      {system_clock::time_point{}, "1970-01-01T00:00:00.000Z"},
      // Before 1970 the cut still goes towards the past.
      {system_clock::time_point{} - 1us, "1969-12-31T23:59:59.999Z"},
  };
  for (const auto& [time, expected] : cases) EXPECT_EQ(format_log_time(time), expected);
}

// WARN and INFO get one space of padding besides the separating one, so the target starts in the
// same column for each level.
TEST(LogLineTest, LevelColumnIsFiveWide) {
  const auto time = sys_days{2025y / 3 / 4} + 5h + 6min + 7s + 89900us;
  const std::pair<Level, std::string_view> cases[] = {
      {Level::Error, "2025-03-04T05:06:07.089Z ERROR brivane_core::page: opened\n"},
      {Level::Warn, "2025-03-04T05:06:07.089Z WARN  brivane_core::page: opened\n"},
      {Level::Info, "2025-03-04T05:06:07.089Z INFO  brivane_core::page: opened\n"},
      {Level::Debug, "2025-03-04T05:06:07.089Z DEBUG brivane_core::page: opened\n"},
      {Level::Trace, "2025-03-04T05:06:07.089Z TRACE brivane_core::page: opened\n"},
  };
  for (const auto& [level, expected] : cases) {
    EXPECT_EQ(format_log_line(time, level, "brivane_core::page", "opened"), expected);
  }
}

TEST(LogLineTest, TargetAndMessageAreWrittenUnchanged) {
  const auto time = system_clock::time_point{};
  // The message is an argument and not a format string, so its braces come out as plain text.
  EXPECT_EQ(format_log_line(time, Level::Info, "hyper", "a\nb\r\n{}"),
            "1970-01-01T00:00:00.000Z INFO  hyper: a\nb\r\n{}\n");
  // Empty parts leave the separators in place, including the space after the colon.
  EXPECT_EQ(format_log_line(time, Level::Info, "", ""), "1970-01-01T00:00:00.000Z INFO  : \n");
}

}  // namespace
}  // namespace brivane_log

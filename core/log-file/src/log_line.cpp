/*
 * Builds the text of a log line by splitting the time into a UTC date and a time of day with plain
 * calendar arithmetic, then joining it with the level, target and message.
 */
#include "core/log-file/src/log_line.h"

#include <fmt/format.h>

namespace brivane_log {

std::string format_log_time(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // floor, not a cast: a time before 1970 must still cut towards the past.
  const auto millis = floor<milliseconds>(time);
  // Flooring to days keeps the rest between 0 and 24 hours before 1970 too: -1 ms becomes
  // 1969-12-31 and 23:59:59.999.
  const auto day = floor<days>(millis);
  const year_month_day date{day};
  const hh_mm_ss clock{millis - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), clock.hours().count(),
                     clock.minutes().count(), clock.seconds().count(), clock.subseconds().count());
}

std::string format_log_line(std::chrono::system_clock::time_point time, Level level, std::string_view target,
                            std::string_view message) {
  return fmt::format("{} {:<5} {}: {}\n", format_log_time(time), level_name(level), target, message);
}

}  // namespace brivane_log

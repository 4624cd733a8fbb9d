// A moment as this computer's local calendar time, for the times the app shows the user.
#pragma once

#include <cstdint>
#include <optional>

namespace brivane_platform {

struct LocalTime {
  int year = 1970;
  int month = 1;  // 1 to 12
  int day = 1;    // 1 to 31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// The local time zone's calendar time of `unix_ms` (milliseconds since 1970); none when the
// system cannot turn it into one.
std::optional<LocalTime> local_time(std::int64_t unix_ms);

}  // namespace brivane_platform

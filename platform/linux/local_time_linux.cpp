#include <time.h>

#include "platform/local_time.h"

namespace brivane_platform {

std::optional<LocalTime> local_time(std::int64_t unix_ms) {
  // Floor division, so a moment before 1970 falls into the second it belongs to.
  std::int64_t seconds = unix_ms / 1000;
  if (unix_ms % 1000 < 0) --seconds;
  const auto moment = static_cast<time_t>(seconds);
  struct tm parts {};
  if (::localtime_r(&moment, &parts) == nullptr) return std::nullopt;
  return LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec};
}

}  // namespace brivane_platform

// The text of one log-file line: "2025-03-04T05:06:07.089Z WARN  brivane_core::page: message\n".
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "core/log-file/src/log.h"

namespace brivane_log {

// The time in UTC with exactly three digits of the second's fraction, cut rather than rounded,
// so a line never claims a moment that has not come yet: "2025-03-04T05:06:07.089Z".
std::string format_log_time(std::chrono::system_clock::time_point time);

// The time, the level name left-aligned in five columns, the target, ": ", the message as it is
// (line feeds included) and one line feed.
std::string format_log_line(std::chrono::system_clock::time_point time, Level level, std::string_view target,
                            std::string_view message);

}  // namespace brivane_log

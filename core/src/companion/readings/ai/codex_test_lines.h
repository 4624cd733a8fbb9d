// For tests: Codex log lines.
#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>

namespace brivane_core::companion::readings::ai {

// One usage event line, line feed included, whose primary window's percentage is `used`.
inline std::string codex_event_line(double used, std::string_view timestamp = "2025-01-02T03:04:05.678Z") {
  return fmt::format(R"({{"timestamp":"{}","type":"event_msg","payload":{{"type":"token_count","rate_limits":{{)"
                     R"("primary":{{"window_minutes":300,"used_percent":{}}}}}}}}})"
                     "\n",
                     timestamp, used);
}

inline constexpr std::string_view kCodexOtherLine = R"({"timestamp":"2025-01-02T03:04:05Z","payload":{"type":"turn"}})"
                                                    "\n";

}  // namespace brivane_core::companion::readings::ai

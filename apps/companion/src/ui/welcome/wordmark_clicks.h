// The hidden environment switch: five clicks on the wordmark, each at most 1 s after the one
// before, ask for the switch between "prod" and "sandbox"; the count then starts again.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace brivane_companion::welcome {

class WordmarkClicks {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kQuickGap = std::chrono::seconds(1);
  static constexpr std::uint32_t kClicksForSwitch = 5;

  // Counts a click at `now`; true when it completes five quick clicks.
  bool click(Clock::time_point now);

  std::uint32_t count() const { return clicks_; }
  std::optional<Clock::time_point> last_click() const { return last_; }

 private:
  std::optional<Clock::time_point> last_;
  std::uint32_t clicks_ = 0;
};

}  // namespace brivane_companion::welcome

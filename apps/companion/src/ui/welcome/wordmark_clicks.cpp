#include "apps/companion/src/ui/welcome/wordmark_clicks.h"

#include <algorithm>

namespace brivane_companion::welcome {

bool WordmarkClicks::click(Clock::time_point now) {
  // A clock that went back counts as no time at all.
  const bool quick = last_.has_value() && std::max(now - *last_, Clock::duration::zero()) <= kQuickGap;
  clicks_ = quick ? clicks_ + 1 : 1;
  last_ = now;
  if (clicks_ < kClicksForSwitch) return false;
  clicks_ = 0;
  return true;
}

}  // namespace brivane_companion::welcome

/*
 * Derives the boot time by subtracting the tick count from the wall clock, then holds the reported
 * value steady against small shifts between the two. The caller owns the last reported value and
 * passes it to each read.
 */
#include "core/src/companion/readings/uptime.h"

#include <fmt/format.h>

#include <chrono>

namespace brivane_core::companion::readings {
namespace {
// In milliseconds; a difference of exactly this much already counts as a change.
constexpr std::int64_t kStickiness = 2000;
}

ReadingResult<std::int64_t> boot_time_ms(const runtime::Clock& clock, brivane_platform::TickCount& ticks) {
  auto since_epoch = clock.system_now().time_since_epoch();
  if (since_epoch.count() < 0) {
    auto before = std::chrono::duration_cast<std::chrono::milliseconds>(-since_epoch).count();
    return ReadingError(fmt::format("the clock is before 1970: it reads {} ms before the epoch", before));
  }
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
  auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds);
  std::int64_t now = seconds.count() * 1000 + nanoseconds.count() / 1'000'000;
  return now - static_cast<std::int64_t>(ticks.tick_count64());
}

ReadingResult<Uptime> read_uptime(const runtime::Clock& clock, brivane_platform::TickCount& ticks,
                                  std::optional<std::int64_t>& previous) {
  auto boot = boot_time_ms(clock, ticks);
  if (!boot) return ReadingError(boot.error());
  std::int64_t given = *boot;
  if (previous) {
    std::int64_t difference = given > *previous ? given - *previous : *previous - given;
    if (difference < kStickiness) given = *previous;
  }
  // Keeps the value given, not the one measured, so small drifts add up against a fixed point:
  // after 10000, a measured 11999 still gives 10000, but 12000 replaces it.
  previous = given;
  return Uptime{given};
}

}  // namespace brivane_core::companion::readings

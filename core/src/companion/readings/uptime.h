// The boot time (uptime): the wall clock less the time since the computer started.
#pragma once

#include <cstdint>
#include <optional>

#include "core/src/companion/readings/reading_result.h"
#include "core/src/companion/readings/records.h"
#include "core/src/runtime/clock.h"
#include "platform/tick_count.h"

namespace brivane_core::companion::readings {

// Milliseconds since 1970 at which the computer started. Fails when the wall clock is
// before 1970.
ReadingResult<std::int64_t> boot_time_ms(const runtime::Clock& clock, brivane_platform::TickCount& ticks);

// The boot time as an Uptime record. `previous` is the boot time last given (the session
// starts it with boot_time_ms): a new value less than 2000 ms from it gives it again, so
// that the wall clock and the tick count drifting apart do not move booted_at, while a
// clock that was set does. On success `previous` becomes the value given; on failure it is
// left as it was.
ReadingResult<Uptime> read_uptime(const runtime::Clock& clock, brivane_platform::TickCount& ticks,
                                  std::optional<std::int64_t>& previous);

}  // namespace brivane_core::companion::readings

// The battery: the session set-up probes once (no battery makes the kind unsupported), the
// sampler reads it when it falls due.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "core/src/companion/readings/reading_result.h"
#include "core/src/companion/readings/records.h"
#include "platform/power_status.h"

namespace brivane_core::companion::readings {

struct NoBattery {
  friend bool operator==(const NoBattery&, const NoBattery&) = default;
};

struct BatteryStatus {
  double percent = 0;  // as the system reports it, 0..100
  bool charging = false;
  // Only on battery power, when the system knows it and it is at least a minute.
  std::optional<std::uint32_t> minutes_left;
  friend bool operator==(const BatteryStatus&, const BatteryStatus&) = default;
};

using BatteryState = std::variant<NoBattery, BatteryStatus>;

ReadingResult<BatteryState> probe_battery(brivane_platform::PowerStatusSource& power);

// The Battery record, percent limited to 0..100 and whole. Fails with "the battery is gone"
// when there is no battery any more.
ReadingResult<Battery> read_battery(brivane_platform::PowerStatusSource& power);

}  // namespace brivane_core::companion::readings

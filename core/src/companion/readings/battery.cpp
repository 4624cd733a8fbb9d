/*
 * Turns the system's power status into a battery state, and that state into the record the sampler
 * wants. Both functions ask the system anew, and read_battery() goes through probe_battery(), so
 * the rules for unknown values are kept in one place. A missing battery is a valid answer to the
 * probe but an error to the reading.
 */
#include "core/src/companion/readings/battery.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "platform/os_name.h"

namespace brivane_core::companion::readings {

namespace power = brivane_platform::power;

ReadingResult<BatteryState> probe_battery(brivane_platform::PowerStatusSource& source) {
  auto status = source.get_system_power_status();
  if (!status) return ReadingError(fmt::format("GetSystemPowerStatus failed: {}", status.error().text));
  // The order matters: an unknown flag has every bit set, the no-battery bit included.
  if (status->battery_flag == power::kBatteryFlagUnknown) {
    return ReadingError(fmt::format("{} does not know the battery's state", brivane_platform::kOsName));
  }
  if (status->battery_flag & power::kNoSystemBattery) return NoBattery{};
  // The unknown marker shares the field with real charges, so it must be sorted out before the
  // percent is copied.
  if (status->battery_life_percent == power::kPercentUnknown) {
    return ReadingError(fmt::format("{} does not know the battery's charge", brivane_platform::kOsName));
  }

  BatteryStatus battery;
  battery.charging = (status->battery_flag & power::kBatteryCharging) != 0;
  battery.percent = status->battery_life_percent;
  // An unknown line status counts as on power.
  bool on_battery = status->ac_line_status == power::kAcOffline;
  if (!battery.charging && on_battery && status->battery_life_time != power::kLifeTimeUnknown) {
    // Cut down to whole minutes: 150 seconds give 2, while 59 give 0 and leave minutes_left empty.
    std::uint32_t minutes = status->battery_life_time / 60;
    if (minutes != 0) battery.minutes_left = minutes;
  }
  return battery;
}

ReadingResult<Battery> read_battery(brivane_platform::PowerStatusSource& source) {
  auto state = probe_battery(source);
  if (!state) return ReadingError(state.error());
  // The battery was there when the session began.
  const auto* battery = std::get_if<BatteryStatus>(&*state);
  if (battery == nullptr) return ReadingError("the battery is gone");
  return Battery{std::round(std::clamp(battery->percent, 0.0, 100.0)), battery->charging, battery->minutes_left};
}

}  // namespace brivane_core::companion::readings

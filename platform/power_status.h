// The battery and the power line, in the fields of the Windows system power status
// (GetSystemPowerStatus).
#pragma once

#include <cstdint>
#include <expected>
#include <memory>

#include "platform/os_error.h"

namespace brivane_platform {

namespace power {
// ac_line_status
inline constexpr std::uint8_t kAcOffline = 0;
inline constexpr std::uint8_t kAcOnline = 1;
inline constexpr std::uint8_t kAcUnknown = 255;
// battery_flag bits; 255 alone means the state is unknown
inline constexpr std::uint8_t kBatteryHigh = 1;
inline constexpr std::uint8_t kBatteryLow = 2;
inline constexpr std::uint8_t kBatteryCritical = 4;
inline constexpr std::uint8_t kBatteryCharging = 8;
inline constexpr std::uint8_t kNoSystemBattery = 128;
inline constexpr std::uint8_t kBatteryFlagUnknown = 255;
// battery_life_percent
inline constexpr std::uint8_t kPercentUnknown = 255;
// battery_life_time, battery_full_life_time
inline constexpr std::uint32_t kLifeTimeUnknown = 0xFFFFFFFF;
}  // namespace power

struct SystemPowerStatus {
  std::uint8_t ac_line_status = power::kAcUnknown;
  std::uint8_t battery_flag = power::kBatteryFlagUnknown;
  std::uint8_t battery_life_percent = power::kPercentUnknown;
  std::uint8_t system_status_flag = 0;
  std::uint32_t battery_life_time = power::kLifeTimeUnknown;  // seconds of use left
  std::uint32_t battery_full_life_time = power::kLifeTimeUnknown;
  friend bool operator==(const SystemPowerStatus&, const SystemPowerStatus&) = default;
};

class PowerStatusSource {
 public:
  virtual ~PowerStatusSource() = default;
  virtual std::expected<SystemPowerStatus, OsError> get_system_power_status() = 0;
};

std::shared_ptr<PowerStatusSource> system_power_status();

}  // namespace brivane_platform

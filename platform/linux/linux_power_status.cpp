#include <algorithm>
#include <cerrno>
#include <cmath>
#include <system_error>

#include "platform/linux/kernel_files.h"
#include "platform/linux/linux_system_sources.h"

namespace brivane_platform::linux_backend {
namespace {

struct Supply {
  std::string type;
  std::filesystem::path directory;
};

// What one system battery reports; values the driver does not give stay absent.
struct BatteryFiles {
  std::string status;  // "Charging", "Discharging", "Full", "Not charging", "Unknown"
  std::optional<std::uint64_t> capacity;
  std::optional<std::uint64_t> energy_now, energy_full, power_now;     // µWh, µWh, µW
  std::optional<std::uint64_t> charge_now, charge_full, current_now;   // µAh, µAh, µA
  std::optional<std::uint64_t> time_to_empty;                          // seconds
};

BatteryFiles read_battery(const std::filesystem::path& d) {
  BatteryFiles b;
  b.status = read_attribute(d / "status").value_or("Unknown");
  b.capacity = read_u64_attribute(d / "capacity");
  b.energy_now = read_u64_attribute(d / "energy_now");
  b.energy_full = read_u64_attribute(d / "energy_full");
  b.power_now = read_u64_attribute(d / "power_now");
  b.charge_now = read_u64_attribute(d / "charge_now");
  b.charge_full = read_u64_attribute(d / "charge_full");
  b.current_now = read_u64_attribute(d / "current_now");
  b.time_to_empty = read_u64_attribute(d / "time_to_empty_now");
  return b;
}

// Peripheral batteries (a mouse's, a headset's) have the scope "Device" and are not the
// computer's; a battery bay without a battery is not present.
bool is_system_battery(const std::filesystem::path& d) {
  if (read_attribute(d / "scope").value_or("System") == "Device") return false;
  return read_attribute(d / "present").value_or("1") != "0";
}

class LinuxPowerStatus final : public PowerStatusSource {
 public:
  explicit LinuxPowerStatus(LinuxRoots roots) : roots_(std::move(roots)) {}

  std::expected<SystemPowerStatus, OsError> get_system_power_status() override {
    std::error_code error;
    std::vector<Supply> supplies;
    std::filesystem::directory_iterator entries(roots_.sys / "class/power_supply", error);
    // No power-supply class at all: nothing reports a battery or a line.
    if (error && error.value() != ENOENT) return std::unexpected(os_error(error.value()));
    if (!error) {
      for (const auto& entry : entries) {
        supplies.push_back({read_attribute(entry.path() / "type").value_or(""), entry.path()});
      }
    }

    std::vector<BatteryFiles> batteries;
    std::optional<bool> line_online;
    for (const auto& supply : supplies) {
      if (supply.type == "Battery") {
        if (is_system_battery(supply.directory)) batteries.push_back(read_battery(supply.directory));
      } else if (supply.type == "Mains" || supply.type == "USB" || supply.type == "UPS") {
        if (read_attribute(supply.directory / "scope").value_or("System") == "Device") continue;
        bool online = read_attribute(supply.directory / "online").value_or("0") == "1";
        line_online = line_online.value_or(false) || online;
      }
    }

    SystemPowerStatus status;
    if (batteries.empty()) {
      status.battery_flag = power::kNoSystemBattery;
      status.ac_line_status = line_online.value_or(true) ? power::kAcOnline : power::kAcOffline;
      return status;
    }

    bool charging = false, discharging = false, known = false;
    for (const auto& b : batteries) {
      charging |= b.status == "Charging";
      discharging |= b.status == "Discharging";
      known |= b.status == "Charging" || b.status == "Discharging" || b.status == "Full" || b.status == "Not charging";
    }
    if (line_online) {
      status.ac_line_status = *line_online ? power::kAcOnline : power::kAcOffline;
    } else {
      status.ac_line_status = discharging ? power::kAcOffline : known ? power::kAcOnline : power::kAcUnknown;
    }

    std::optional<double> percent = charge_percent(batteries);
    if (percent) {
      status.battery_life_percent = static_cast<std::uint8_t>(std::lround(std::clamp(*percent, 0.0, 100.0)));
      std::uint8_t p = status.battery_life_percent;
      status.battery_flag = p > 66 ? power::kBatteryHigh : p < 33 ? power::kBatteryLow : 0;
      if (p < 5) status.battery_flag |= power::kBatteryCritical;
    } else {
      status.battery_flag = 0;
    }
    if (charging) status.battery_flag |= power::kBatteryCharging;
    if (discharging && !charging) status.battery_life_time = seconds_left(batteries);
    return status;
  }

 private:
  // Energies (or charges) summed over the batteries, else the mean of their capacities.
  static std::optional<double> charge_percent(const std::vector<BatteryFiles>& batteries) {
    double now = 0, full = 0;
    bool energies = true, charges = true;
    for (const auto& b : batteries) {
      energies &= b.energy_now && b.energy_full && *b.energy_full > 0;
      charges &= b.charge_now && b.charge_full && *b.charge_full > 0;
    }
    if (energies || charges) {
      for (const auto& b : batteries) {
        now += static_cast<double>(energies ? *b.energy_now : *b.charge_now);
        full += static_cast<double>(energies ? *b.energy_full : *b.charge_full);
      }
      return 100.0 * now / full;
    }
    double sum = 0;
    for (const auto& b : batteries) {
      if (!b.capacity) return std::nullopt;
      sum += static_cast<double>(*b.capacity);
    }
    return sum / static_cast<double>(batteries.size());
  }

  // The driver's own estimate, else what is left over the present draw.
  static std::uint32_t seconds_left(const std::vector<BatteryFiles>& batteries) {
    if (batteries.size() == 1 && batteries[0].time_to_empty) {
      return static_cast<std::uint32_t>(std::min<std::uint64_t>(*batteries[0].time_to_empty, 0xFFFFFFFE));
    }
    double left = 0, draw = 0;
    bool energies = true, charges = true;
    for (const auto& b : batteries) {
      energies &= b.energy_now && b.power_now.has_value();
      charges &= b.charge_now && b.current_now.has_value();
    }
    if (!energies && !charges) return power::kLifeTimeUnknown;
    for (const auto& b : batteries) {
      left += static_cast<double>(energies ? *b.energy_now : *b.charge_now);
      draw += static_cast<double>(energies ? *b.power_now : *b.current_now);
    }
    if (draw <= 0) return power::kLifeTimeUnknown;
    double seconds = left / draw * 3600.0;
    return seconds >= 0xFFFFFFFE ? 0xFFFFFFFE : static_cast<std::uint32_t>(seconds);
  }

  LinuxRoots roots_;
};

}  // namespace

std::shared_ptr<PowerStatusSource> make_linux_power_status(LinuxRoots roots) {
  return std::make_shared<LinuxPowerStatus>(std::move(roots));
}

}  // namespace brivane_platform::linux_backend

namespace brivane_platform {
std::shared_ptr<PowerStatusSource> system_power_status() { return linux_backend::make_linux_power_status({}); }
}  // namespace brivane_platform

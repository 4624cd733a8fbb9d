/*
 * Condenses the kernel's power-supply folders into one status: line state, charge percent, battery
 * flags and time left. A query lists the class directory, matches the listing against the supplies
 * kept from the query before, and reads their attributes through files that stay open. System
 * batteries are copied into plain records, from which percent and time are computed; lines only
 * decide whether outside power is on. A mutex is held for the whole query because the directory
 * and the kept supplies are shared between calls. Where a driver gives too little, the calculation
 * falls back to coarser data or leaves the value unknown.
 */
#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "platform/linux/kernel_files.h"
#include "platform/linux/linux_system_sources.h"

namespace brivane_platform::linux_backend {
namespace {

// What one system battery reports; values the driver does not give stay absent.
struct BatteryFiles {
  std::string status;  // "Charging", "Discharging", "Full", "Not charging", "Unknown"
  std::optional<std::uint64_t> capacity;
  std::optional<std::uint64_t> energy_now, energy_full, charge_now, charge_full;  // µWh, µWh, µAh, µAh
  // µW and µA: the kernel lets drivers give the draw with either sign while discharging
  // (some report it negative), so it is read signed and taken by its magnitude.
  std::optional<std::uint64_t> power_now, current_now;
  std::optional<std::uint64_t> time_to_empty;  // seconds
};

// Indexes both the name table and each supply's array of files, so a new entry must go before
// kAttributes, which is the count, and at the same position in the names.
enum Attribute : std::size_t {
  kType,
  kScope,
  kPresent,
  kOnline,
  kStatus,
  kCapacity,
  kEnergyNow,
  kEnergyFull,
  kPowerNow,
  kChargeNow,
  kChargeFull,
  kCurrentNow,
  kTimeToEmpty,
  kAttributes
};
constexpr const char* kAttributeNames[kAttributes] = {
    "type",        "scope",     "present",    "online",      "status",      "capacity",         "energy_now",
    "energy_full", "power_now", "charge_now", "charge_full", "current_now", "time_to_empty_now"};

// One power supply's folder, its attributes opened as they are first read and kept open.
class Supply {
 public:
  explicit Supply(std::filesystem::path folder) : folder_(std::move(folder)) {}

  const std::string& name() const { return name_; }
  void set_name(std::string name) { name_ = std::move(name); }

  std::optional<std::string> text(Attribute attribute) {
    auto value = file(attribute).attribute();
    if (!value) return std::nullopt;
    return std::string(*value);
  }
  std::optional<std::uint64_t> number(Attribute attribute) { return file(attribute).u64_attribute(); }
  // Goes through the unsigned type because negating the lowest 64-bit value as a signed number
  // would overflow; -9500000 gives 9500000.
  std::optional<std::uint64_t> magnitude(Attribute attribute) {
    auto value = file(attribute).i64_attribute();
    if (!value) return std::nullopt;
    return *value < 0 ? static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(*value)
                      : static_cast<std::uint64_t>(*value);
  }

 private:
  // The reference points into this supply's own array, so it must not be kept past a move of the
  // supply, as happens in keep_supplies.
  KernelFile& file(Attribute attribute) {
    auto& slot = files_[attribute];
    if (!slot) slot.emplace(folder_ / kAttributeNames[attribute], kAttributeLimit);
    return *slot;
  }

  std::filesystem::path folder_;
  std::string name_;
  std::array<std::optional<KernelFile>, kAttributes> files_;
};

BatteryFiles read_battery(Supply& supply) {
  BatteryFiles b;
  // A battery without a readable status counts as "Unknown", which later sets neither charging,
  // discharging nor known.
  b.status = supply.text(kStatus).value_or("Unknown");
  b.capacity = supply.number(kCapacity);
  b.energy_now = supply.number(kEnergyNow);
  b.energy_full = supply.number(kEnergyFull);
  b.power_now = supply.magnitude(kPowerNow);
  b.charge_now = supply.number(kChargeNow);
  b.charge_full = supply.number(kChargeFull);
  b.current_now = supply.magnitude(kCurrentNow);
  b.time_to_empty = supply.number(kTimeToEmpty);
  return b;
}

// Peripheral batteries (a mouse's, a headset's) have the scope "Device" and are not the
// computer's; a battery bay without a battery is not present.
bool is_system_battery(Supply& supply) {
  // Both attributes are optional: no scope means a system supply, and no present file means the
  // battery is there.
  if (supply.text(kScope).value_or("System") == "Device") return false;
  return supply.text(kPresent).value_or("1") != "0";
}

class LinuxPowerStatus final : public PowerStatusSource {
 public:
  explicit LinuxPowerStatus(LinuxRoots roots) : folder_(roots.sys / "class/power_supply") {}

  std::expected<SystemPowerStatus, OsError> get_system_power_status() override {
    std::lock_guard lock(mutex_);
    auto names = folder_.list();
    // No power-supply class at all: nothing reports a battery or a line.
    if (!names && names.error() != ENOENT) return std::unexpected(os_error(names.error()));
    // A missing class is handled as an empty listing, which also drops the supplies kept from
    // earlier queries.
    keep_supplies(names ? *names : std::span<const std::string_view>());

    std::vector<BatteryFiles> batteries;
    std::optional<bool> line_online;
    for (auto& supply : supplies_) {
      const std::string type = supply.text(kType).value_or("");
      if (type == "Battery") {
        if (is_system_battery(supply)) batteries.push_back(read_battery(supply));
      } else if (type == "Mains" || type == "USB" || type == "UPS") {
        // A line that powers a peripheral says nothing about the computer's own supply.
        if (supply.text(kScope).value_or("System") == "Device") continue;
        bool online = supply.text(kOnline).value_or("0") == "1";
        // One line that is online is enough: AC at 0 and USB at 1 give true. The value stays
        // absent only if no system line is listed, which the code below tells apart from offline.
        line_online = line_online.value_or(false) || online;
      }
    }

    SystemPowerStatus status;
    if (batteries.empty()) {
      status.battery_flag = power::kNoSystemBattery;
      // Without a battery and without a listed line the machine must be on outside power, as it is
      // running.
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
      // With no line listed, the batteries' own words decide: one that discharges means offline,
      // otherwise a single recognised status such as "Full" means online, and only unrecognised
      // ones leave it unknown.
      status.ac_line_status = discharging ? power::kAcOffline : known ? power::kAcOnline : power::kAcUnknown;
    }

    std::optional<double> percent = charge_percent(batteries);
    if (percent) {
      // Clamped before the cast because a battery can report more than its full value: 51 of 50 Wh
      // would be 102 and becomes 100.
      status.battery_life_percent = static_cast<std::uint8_t>(std::lround(std::clamp(*percent, 0.0, 100.0)));
      std::uint8_t p = status.battery_life_percent;
      // 33 to 66 sets no level flag, so 57 gives 0 and 80 gives high; 4 gives low and, by the next
      // line, critical as well.
      status.battery_flag = p > 66 ? power::kBatteryHigh : p < 33 ? power::kBatteryLow : 0;
      if (p < 5) status.battery_flag |= power::kBatteryCritical;
    } else {
      status.battery_flag = 0;
    }
    if (charging) status.battery_flag |= power::kBatteryCharging;
    // If one battery charges while another discharges, no time is computed, since the summed draw
    // would mix both directions.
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
    // One unit has to hold for all batteries, as µWh and µAh cannot be added; energy wins when
    // both are complete. Summing weighs by size: 10 of 20 Wh and 40 of 40 Wh give 50 / 60, about
    // 83 %, where a mean would say 75.
    if (energies || charges) {
      for (const auto& b : batteries) {
        now += static_cast<double>(energies ? *b.energy_now : *b.charge_now);
        full += static_cast<double>(energies ? *b.energy_full : *b.charge_full);
      }
      return 100.0 * now / full;
    }
    double sum = 0;
    for (const auto& b : batteries) {
      // A mean that left out one battery would mislead, so a single missing capacity makes the
      // whole percent absent. The division below relies on the caller having returned already for
      // an empty list.
      if (!b.capacity) return std::nullopt;
      sum += static_cast<double>(*b.capacity);
    }
    return sum / static_cast<double>(batteries.size());
  }

  // The driver's own estimate, else what is left over the present draw.
  static std::uint32_t seconds_left(const std::vector<BatteryFiles>& batteries) {
    // An estimate covers just its own battery, so it is used only when there is a single one; the
    // cap keeps it within 32 bits.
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
    // A draw of zero would divide by zero and says nothing about the time left.
    if (draw <= 0) return power::kLifeTimeUnknown;
    // The micro units cancel out and leave hours: 28500000 / 9500000 is 3, times 3600 is 10800
    // seconds. The limit is checked before the cast, as converting a double too large for the type
    // is undefined.
    double seconds = left / draw * 3600.0;
    return seconds >= 0xFFFFFFFE ? 0xFFFFFFFE : static_cast<std::uint32_t>(seconds);
  }

  // The supplies listed now, in the listing's order, keeping the open files of those that
  // were there before.
  void keep_supplies(std::span<const std::string_view> names) {
    std::vector<Supply> supplies;
    supplies.reserve(names.size());
    for (std::string_view name : names) {
      // Matched by name, so a listing in a new order still finds the open files; supplies no
      // longer listed are destroyed when the old vector is replaced.
      auto known = std::find_if(supplies_.begin(), supplies_.end(), [&](const Supply& s) { return s.name() == name; });
      if (known != supplies_.end()) {
        supplies.push_back(std::move(*known));
      } else {
        supplies.emplace_back(folder_.path() / name);
        supplies.back().set_name(std::string(name));
      }
    }
    supplies_ = std::move(supplies);
  }

  std::mutex mutex_;
  KernelDirectory folder_;
  std::vector<Supply> supplies_;
};

}  // namespace

std::shared_ptr<PowerStatusSource> make_linux_power_status(LinuxRoots roots) {
  return std::make_shared<LinuxPowerStatus>(std::move(roots));
}

}  // namespace brivane_platform::linux_backend

namespace brivane_platform {
// Empty braces take the default roots, the real /sys among them. Each call makes a separate source
// with its own kept files.
std::shared_ptr<PowerStatusSource> system_power_status() { return linux_backend::make_linux_power_status({}); }
}  // namespace brivane_platform

/*
 * Turns Intel thermal registers into degrees Celsius and hands the energy registers to the shared
 * reader. A temperature is the processor's target less a readout, and both registers are read in
 * one callback that runs on the core in question. The package comes first and its failure ends the
 * reading; after that a failing core only leaves an empty place in the list.
 */
#include "core/sensors/src/intel/intel.h"

#include "core/log-file/src/log.h"
#include "core/sensors/src/registers/energy.h"
#include "core/sensors/src/registers/msr.h"
#include "core/sensors/src/registers/on_core.h"

namespace brivane_sensors::intel {
namespace {

using pawnio::HardwareError;
using pawnio::HardwareErrorKind;

HardwareError read_failed(std::string text) { return HardwareError{HardwareErrorKind::ReadFailed, std::move(text)}; }

// The target sits in bits 16 to 23: a register value of 0x640000 gives 0x64, so 100 degrees. Zero
// is refused because below_target would then give 0 for any readout.
std::expected<double, HardwareError> temperature_target(brivane_platform::PawnIoHandle& handle) {
  auto value = registers::read_msr(handle, kTemperatureTarget);
  if (!value) return std::unexpected(value.error());
  auto target = (*value >> 16) & 0xFF;
  if (target == 0) return std::unexpected(read_failed("the processor gives no temperature target"));
  return static_cast<double>(target);
}

// The target less the sensor's readout, which counts down from it; 0 past the target.
double below_target(double target, std::uint64_t status) {
  // Seven bits from bit 16 up: status 0x88230000 gives 0x23, so 35, and with a target of 100 the
  // result is 65.
  auto readout = static_cast<double>((status >> 16) & 0x7F);
  return readout > target ? 0 : target - readout;
}

}  // namespace

registers::TemperatureResult read_intel_temperature(brivane_platform::PawnIoHandle& handle,
                                                    brivane_platform::ThreadAffinity& affinity,
                                                    std::span<const brivane_platform::GroupAffinity> cores) {
  if (cores.empty()) return std::unexpected(read_failed("the processor lists no cores"));

  auto package = registers::on_core(affinity, cores.front(), kTarget, [&]() -> std::expected<double, HardwareError> {
    auto target = temperature_target(handle);
    if (!target) return std::unexpected(target.error());
    auto status = registers::read_msr(handle, kPackageThermalStatus);
    if (!status) return std::unexpected(status.error());
    return below_target(*target, *status);
  });
  // Two layers can fail. The outer error is on_core's own text and becomes ReadFailed; the inner
  // one comes from the register reads and keeps its kind, so OutOfReach still reaches the caller.
  if (!package) return std::unexpected(read_failed(package.error()));
  if (!*package) return std::unexpected(package->error());

  brivane_core::sensors::Temperature reading;
  reading.package = **package;
  for (const auto& core : cores) {
    // The optional adds a third outcome to the two errors: a core that answered but has no valid
    // reading.
    auto value =
        registers::on_core(affinity, core, kTarget, [&]() -> std::expected<std::optional<double>, HardwareError> {
          auto target = temperature_target(handle);
          if (!target) return std::unexpected(target.error());
          auto status = registers::read_msr(handle, kThermalStatus);
          if (!status) return std::unexpected(status.error());
          if ((*status & (std::uint64_t{1} << 31)) == 0) return std::nullopt;  // no valid reading
          return below_target(*target, *status);
        });
    if (!value) {
      brivane_log::warn(kTarget, "Sensors: a core's temperature was not read: {}", value.error());
      reading.cores.push_back(std::nullopt);
    } else if (!*value) {
      brivane_log::warn(kTarget, "Sensors: a core's temperature was not read: {}", value->error().message);
      reading.cores.push_back(std::nullopt);
    } else {
      // Copies the optional, so a core without a valid reading is stored as null with no warning.
      // Every branch adds one entry, which keeps the list in the order of the given cores.
      reading.cores.push_back(**value);
    }
  }
  return reading;
}

registers::EnergyResult read_intel_energy(brivane_platform::PawnIoHandle& handle) {
  return registers::read_energy_registers(handle, kPowerUnit, kPackageEnergy);
}

}  // namespace brivane_sensors::intel

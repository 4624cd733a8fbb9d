/*
 * Reads two processor registers through read_msr and combines them into a raw count and its scale,
 * giving up at the first failed read.
 */
#include "core/sensors/src/registers/energy.h"

#include <cmath>

#include "core/sensors/src/registers/msr.h"

namespace brivane_sensors::registers {

EnergyResult read_energy_registers(brivane_platform::PawnIoHandle& handle, std::uint32_t unit_register,
                                   std::uint32_t counter_register) {
  auto unit = read_msr(handle, unit_register);
  if (!unit) return std::unexpected(unit.error());
  auto counter = read_msr(handle, counter_register);
  if (!counter) return std::unexpected(counter.error());
  // A unit of 0xA0E03 has 14 in bits 8 to 12, so one count is 2^-14 J.
  return brivane_core::sensors::Energy{
      .count = static_cast<std::uint32_t>(*counter),
      .joules_per_count = std::ldexp(1.0, -static_cast<int>((*unit >> 8) & 0x1F)),
  };
}

}  // namespace brivane_sensors::registers

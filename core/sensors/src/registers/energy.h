// The package energy counter: a unit register and a counter register of the vendor's.
#pragma once

#include <cstdint>

#include "core/sensors/src/registers/results.h"
#include "platform/pawnio_device.h"

namespace brivane_sensors::registers {

// Reads the unit, then the counter; `count` is the counter's low 32 bits and
// `joules_per_count` 2^-(bits 8-12 of the unit).
EnergyResult read_energy_registers(brivane_platform::PawnIoHandle& handle, std::uint32_t unit_register,
                                   std::uint32_t counter_register);

}  // namespace brivane_sensors::registers

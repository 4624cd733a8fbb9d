// Intel processors: the package and per-core temperatures from the digital thermal sensors,
// and the package energy counter.
#pragma once

#include <span>
#include <string_view>

#include "core/sensors/src/registers/results.h"
#include "platform/pawnio_device.h"
#include "platform/processor_cores.h"

namespace brivane_sensors::intel {

inline constexpr std::string_view kTarget = "brivane_sensors::intel";

inline constexpr std::uint32_t kTemperatureTarget = 0x1A2;
inline constexpr std::uint32_t kPackageThermalStatus = 0x1B1;
inline constexpr std::uint32_t kThermalStatus = 0x19C;
inline constexpr std::uint32_t kPowerUnit = 0x606;
inline constexpr std::uint32_t kPackageEnergy = 0x611;

// The package on the first listed core (its failure is the reading's), then each core on
// itself (a core that fails is logged and null). Whole degrees Celsius.
registers::TemperatureResult read_intel_temperature(brivane_platform::PawnIoHandle& handle,
                                                    brivane_platform::ThreadAffinity& affinity,
                                                    std::span<const brivane_platform::GroupAffinity> cores);

// The energy unit and counter of the package of the core the thread runs on.
registers::EnergyResult read_intel_energy(brivane_platform::PawnIoHandle& handle);

}  // namespace brivane_sensors::intel

// AMD processors of families 0x17 to 0x1A: the package temperature from the reported
// temperature control register on the system-management network, less the brand's control
// offset, and the package energy counter.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/sensors/src/pawnio/global_mutex.h"
#include "core/sensors/src/registers/results.h"
#include "platform/cpuid.h"
#include "platform/pawnio_device.h"

namespace brivane_sensors::amd {

inline constexpr std::string_view kTarget = "brivane_sensors::amd";

inline constexpr std::uint32_t kReportedTemperature = 0x59800;
inline constexpr std::uint32_t kPowerUnit = 0xC0010299;
inline constexpr std::uint32_t kPackageEnergy = 0xC001029B;

// The 48-byte brand text of CPUID 0x80000002 to 0x80000004, cut at its first NUL, decoded as
// UTF-8 (bad sequences replaced) and trimmed.
std::string brand_string(brivane_platform::Cpuid& cpuid);

// The degrees the brand's control temperature reads above the real one: the first model of
// the table whose text the brand holds, else 0.
double control_offset(std::string_view brand);

// Degrees from the register's value before the offset; ReadFailed "the reported temperature
// register reads {:#x}" for 0 and all ones.
std::expected<double, pawnio::HardwareError> reported_temperature(std::uint32_t value);

// One SMN read under the PCI bus mutex; `cores` of the result is empty.
registers::TemperatureResult read_amd_temperature(brivane_platform::PawnIoHandle& handle, pawnio::GlobalMutex& pci,
                                                  double offset);

registers::EnergyResult read_amd_energy(brivane_platform::PawnIoHandle& handle);

}  // namespace brivane_sensors::amd

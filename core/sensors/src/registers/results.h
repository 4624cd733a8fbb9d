// What a processor reading gives: its value, or the HardwareError of the access that failed.
#pragma once

#include <expected>

#include "core/sensors/src/pawnio/hardware_error.h"
#include "core/src/sensors/answer.h"

namespace brivane_sensors::registers {

using TemperatureResult = std::expected<brivane_core::sensors::Temperature, pawnio::HardwareError>;
using EnergyResult = std::expected<brivane_core::sensors::Energy, pawnio::HardwareError>;

}  // namespace brivane_sensors::registers

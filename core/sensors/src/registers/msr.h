// One model-specific register of the processor the calling thread runs on, through the
// vendor's module.
#pragma once

#include <cstdint>
#include <expected>

#include "core/sensors/src/pawnio/hardware_error.h"
#include "platform/pawnio_device.h"

namespace brivane_sensors::registers {

// Errors carry the context "register {index:#x}".
std::expected<std::uint64_t, pawnio::HardwareError> read_msr(brivane_platform::PawnIoHandle& handle,
                                                             std::uint32_t index);

}  // namespace brivane_sensors::registers

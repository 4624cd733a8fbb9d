/*
 * Reads a register by sending its index as a one-word input to the module and taking one word
 * back.
 */
#include "core/sensors/src/registers/msr.h"

#include <fmt/format.h>

#include <array>

#include "core/sensors/src/pawnio/pawnio.h"

namespace brivane_sensors::registers {

std::expected<std::uint64_t, pawnio::HardwareError> read_msr(brivane_platform::PawnIoHandle& handle,
                                                             std::uint32_t index) {
  std::array<std::uint64_t, 1> argument = {index};
  std::array<std::uint64_t, 1> value = {0};
  auto done = pawnio::pawnio_execute(handle, "ioctl_read_msr", argument, value);
  // Returning here keeps the initial 0 from passing as a reading. Index 0x10 gives the context
  // "register 0x10".
  if (!done) return std::unexpected(pawnio::pawnio_error(fmt::format("register {:#x}", index), done.error()));
  return value[0];
}

}  // namespace brivane_sensors::registers

// The Super-I/O configuration port and the monitor's I/O ports as the LpcIO module reaches
// them, one handle per configuration port. Every failed call carries the context
// "{function} at {config port:#x}".
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "core/sensors/src/pawnio/hardware_error.h"
#include "platform/pawnio_device.h"

namespace brivane_sensors::board {

using pawnio::HardwareError;

template <typename T>
using Access = std::expected<T, HardwareError>;

class LpcPort {
 public:
  LpcPort(brivane_platform::PawnIoHandle& handle, std::uint8_t config_port)
      : handle_(&handle), config_port_(config_port) {}

  std::uint8_t config_port() const { return config_port_; }

  // 0 for config port 0x2E, 1 for 0x4E.
  Access<void> select_slot(std::uint64_t slot);
  Access<std::uint8_t> superio_inb(std::uint8_t reg);
  // Register `reg` in the high byte, `reg` + 1 in the low one.
  Access<std::uint16_t> superio_inw(std::uint8_t reg);
  Access<void> superio_outb(std::uint8_t reg, std::uint8_t value);
  Access<std::uint8_t> pio_inb(std::uint16_t port);
  Access<void> pio_outb(std::uint16_t port, std::uint8_t value);
  Access<void> find_bars();

 private:
  Access<std::uint64_t> call(std::string_view function, std::initializer_list<std::uint64_t> arguments,
                             bool has_result);

  brivane_platform::PawnIoHandle* handle_;
  std::uint8_t config_port_;
};

}  // namespace brivane_sensors::board

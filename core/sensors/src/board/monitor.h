// One usable hardware monitor and the three ways of reading its registers.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "core/sensors/src/board/chip.h"
#include "core/sensors/src/board/lpc_port.h"
#include "core/sensors/src/pawnio/pawnio.h"
#include "platform/blocking_clock.h"

namespace brivane_sensors::board {

struct Monitor {
  std::vector<bool> fan_enabled;  // one per ITE fan header; empty for Nuvoton chips
  Chip chip;
  pawnio::DeviceHandle handle;  // LpcIO loaded; closed with the monitor
  std::uint16_t base = 0;
  std::uint8_t config_port = 0;

  LpcPort lpc() { return LpcPort(*handle, config_port); }
};

// How long an embedded controller's page port is waited for while another program holds it.
inline constexpr std::chrono::milliseconds kPagePortWait{500};

// One question's patience with embedded controllers' page ports: once a wait ran out, the
// port is taken at once for the rest of the question, so a question waits 500 ms at most
// rather than 500 ms for each of its reads.
struct PagePortPatience {
  bool exhausted = false;
};

// Bank in the high byte, index in the low byte.
Access<std::uint8_t> nuvoton_read(Monitor& monitor, std::uint16_t reg);

// Page in the high byte, index in the low byte; the page port is released after the read,
// also a failed one.
Access<std::uint8_t> ec_read(Monitor& monitor, std::uint16_t reg, brivane_platform::BlockingClock& clock,
                             PagePortPatience& patience);

// Busy when another program chose another register between the write and the read (except
// on chip 0x8688, which does not read its index back).
Access<std::uint8_t> ite_read(Monitor& monitor, std::uint8_t reg);

// That the monitor answers as its chip's should, under the ISA bus mutex: OutOfReach when it
// gives another vendor's id. For ITE chips it fills `fan_enabled`.
Access<void> check_monitor(Monitor& monitor, brivane_platform::BlockingClock& clock, PagePortPatience& patience);

}  // namespace brivane_sensors::board

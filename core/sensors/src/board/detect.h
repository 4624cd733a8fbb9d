// Finding the monitor chip at one Super-I/O configuration port: the entry keys, the chip's
// id, the tables, the monitor's base port, and the exit that leaves the chip as it was.
// Runs under the ISA bus mutex.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/sensors/src/board/chip.h"
#include "core/sensors/src/board/lpc_port.h"
#include "platform/blocking_clock.h"
#include "platform/board_strings.h"

namespace brivane_sensors::board {

inline constexpr std::string_view kTarget = "brivane_sensors::board";

struct Detected {
  Chip chip;
  std::uint16_t base = 0;
  friend bool operator==(const Detected&, const Detected&) = default;
};

// The base of a logical device's monitor (config registers 0x60/0x61, read twice 1 ms
// apart), or none when the two reads differ or give no monitor's base.
Access<std::optional<std::uint16_t>> monitor_base(LpcPort& lpc, std::uint8_t device,
                                                  brivane_platform::BlockingClock& clock);

// Whether a board has its system fans' last six registers in reverse order (some of
// Micro-Star's boards with the 0xD5 chip): from the firmware's board strings.
bool reversed_system_fans(brivane_platform::BoardStrings& strings);

// The chip at `lpc`'s configuration port through `slot`, or none.
Access<std::optional<Detected>> detect_chip(LpcPort& lpc, std::uint64_t slot, brivane_platform::BlockingClock& clock,
                                            brivane_platform::BoardStrings& strings);

}  // namespace brivane_sensors::board

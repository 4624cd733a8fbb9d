// The fans of one monitor: its count registers turned into revolutions per minute, each fan
// marked as the processor's or a case fan.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/sensors/src/board/board.h"
#include "core/sensors/src/board/monitor.h"

namespace brivane_sensors::board {

// A 13-bit Nuvoton count (also the embedded controller's seventeenth fan): 0x1FFF is a
// stopped fan, 20 or less gives no speed, else 1 350 000 / count.
std::optional<double> nuvoton_rpm(std::uint16_t count);

// A 16-bit ITE count: 0xFFFF is a stopped fan, 63 or less gives no speed, else
// 1 350 000 / (2 × count).
std::optional<double> ite_rpm(std::uint16_t count);

// The monitor's fans in its register table's order; the caller holds the ISA bus mutex.
Access<std::vector<BoardFan>> read_monitor_fans(Monitor& monitor, brivane_platform::BlockingClock& clock,
                                                PagePortPatience& patience);

}  // namespace brivane_sensors::board

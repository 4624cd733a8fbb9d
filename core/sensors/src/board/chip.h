// Which monitor chips the helper reads, and how: the Nuvoton and ITE tables.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace brivane_sensors::board {

struct Nuvoton {
  int fans = 0;  // 5, 6 or 7 headers
  friend bool operator==(const Nuvoton&, const Nuvoton&) = default;
};

// A Nuvoton chip whose fans an embedded controller behind it counts.
struct NuvotonEc {
  bool reversed_system_fans = false;
  friend bool operator==(const NuvotonEc&, const NuvotonEc&) = default;
};

struct Ite {
  std::uint16_t chip = 0;
  int fans = 0;  // 2, 3, 5 or 6 headers
  friend bool operator==(const Ite&, const Ite&) = default;
};

using Chip = std::variant<Nuvoton, NuvotonEc, Ite>;

// "Nuvoton { fans: 6 }", "NuvotonEc { reversed_system_fans: false }", "Ite { chip: 34440, fans: 6 }".
std::string chip_debug_form(const Chip& chip);

// The Nuvoton table by id and revision. NuvotonEc comes with reversed_system_fans false; the
// caller decides it for 0xD5 revision 0x92 (`needs_board_test`).
std::optional<Chip> nuvoton_chip(std::uint8_t id, std::uint8_t revision);
bool needs_board_test(std::uint8_t id, std::uint8_t revision);

// The ITE table: the number of fan headers of a chip id.
std::optional<int> ite_fans(std::uint16_t id);

}  // namespace brivane_sensors::board

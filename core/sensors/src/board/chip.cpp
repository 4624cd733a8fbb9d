/*
 * Maps the id bytes read from a Super-I/O chip to a Chip alternative, or to nothing when the
 * tables have no entry for them. nuvoton_chip and needs_board_test take the same id and revision
 * pair, while ite_fans takes a 16-bit id. The functions keep no state and touch no hardware.
 */
#include "core/sensors/src/board/chip.h"

#include <fmt/format.h>

namespace brivane_sensors::board {

std::string chip_debug_form(const Chip& chip) {
  // Doubled braces are fmt's escape for literal ones.
  if (const auto* nuvoton = std::get_if<Nuvoton>(&chip)) return fmt::format("Nuvoton {{ fans: {} }}", nuvoton->fans);
  if (const auto* ec = std::get_if<NuvotonEc>(&chip)) {
    return fmt::format("NuvotonEc {{ reversed_system_fans: {} }}", ec->reversed_system_fans);
  }
  // std::get throws on another alternative, so a fourth member of Chip would need its own branch
  // above this line.
  const auto& ite = std::get<Ite>(chip);
  return fmt::format("Ite {{ chip: {}, fans: {} }}", ite.chip, ite.fans);
}

std::optional<Chip> nuvoton_chip(std::uint8_t id, std::uint8_t revision) {
  auto any_of = [&](std::initializer_list<std::uint8_t> revisions) {
    for (auto r : revisions) {
      if (r == revision) return true;
    }
    return false;
  };
  switch (id) {
    case 0xC5:
      // The low nibble is ignored here: 0x60 to 0x6F match, 0x70 does not.
      if ((revision >> 4) == 0x6) return Nuvoton{5};
      break;
    case 0xC7:
      if (revision == 0x32) return NuvotonEc{};
      break;
    case 0xC8:
      if (revision == 0x03) return Nuvoton{6};
      break;
    case 0xC9:
      if (any_of({0x11, 0x13})) return Nuvoton{6};
      break;
    case 0xD1:
      if (revision == 0x21) return Nuvoton{6};
      break;
    case 0xD3:
      if (revision == 0x52) return Nuvoton{6};
      break;
    case 0xD4:
      // One id has three outcomes by revision: 0x23 gives six fans, 0x2B seven, 0x40 the embedded
      // controller, and 0x24 none.
      if (revision == 0x23) return Nuvoton{6};
      if (any_of({0x2A, 0x2B, 0x51})) return Nuvoton{7};
      if (any_of({0x40, 0x41})) return NuvotonEc{};
      break;
    case 0xD5:
      if (revision == 0x92) return NuvotonEc{};
      break;
    case 0xD8:
      if (revision == 0x02) return Nuvoton{7};
      break;
    default: break;
  }
  return std::nullopt;
}

// Must name the same pair as the 0xD5 case of nuvoton_chip, or the reversed flag stays at its
// default.
bool needs_board_test(std::uint8_t id, std::uint8_t revision) { return id == 0xD5 && revision == 0x92; }

std::optional<int> ite_fans(std::uint16_t id) {
  switch (id) {
    case 0x8613:
    case 0x8620: return 5;
    case 0x8625:
    case 0x8628: return 6;
    case 0x8631:
    case 0x8638: return 2;
    case 0x8686:
    case 0x8688:
    case 0x8689:
    case 0x8696: return 6;
    case 0x8695: return 3;
    case 0x8716:
    case 0x8718:
    case 0x8720:
    case 0x8721:
    case 0x8726:
    case 0x8728: return 5;
    case 0x8733: return 3;
    case 0x8771:
    case 0x8772: return 5;
    default: return std::nullopt;
  }
}

}  // namespace brivane_sensors::board

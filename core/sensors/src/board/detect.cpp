/*
 * Identifies the chip behind one configuration port and finds its monitor's I/O base. detect_chip
 * selects the slot, writes the Nuvoton entry keys and looks the id up; a known chip goes to
 * detect_nuvoton, otherwise the Nuvoton mode is left and detect_ite tries its own keys. Both paths
 * get the base from monitor_base, which works only while the chip still answers on its
 * configuration registers, so the exit is written last. In the results an error means a failed
 * port access, and an empty optional means no usable monitor.
 */
#include "core/sensors/src/board/detect.h"

#include <array>
#include <string>

#include "core/log-file/src/log.h"
#include "core/src/encoding/utf8.h"

namespace brivane_sensors::board {
namespace {

constexpr std::uint8_t kNuvotonMonitorDevice = 0x0B;
constexpr std::uint8_t kIteMonitorDevice = 0x04;
constexpr std::uint8_t kNuvotonExit = 0xAA;

// A firmware string as the system gives it: at most 256 UTF-16 units, cut at the first NUL,
// bad sequences replaced. An unreadable one is empty.
std::string board_string(brivane_platform::BoardStrings& strings, std::string_view name) {
  auto value = strings.value(name);
  if (!value) return {};
  std::string_view raw(*value);
  // Without a NUL, find gives npos and substr keeps the whole string.
  raw = raw.substr(0, raw.find('\0'));
  std::string out;
  std::size_t units = 0;
  for (std::size_t at = 0; at < raw.size();) {
    auto c = brivane_core::encoding::decode_utf8(raw, at);
    std::size_t needed = c.code_point >= 0x10000 ? 2 : 1;
    // A character outside the basic plane takes two units, so one that starts at unit 255 is
    // dropped whole rather than split.
    if (units + needed > 256) break;
    units += needed;
    if (c.valid) {
      out.append(raw.substr(at, c.length));
    } else {
      out.append("\xEF\xBF\xBD");
    }
    at += c.length;
  }
  return out;
}

// Writes the exit after an earlier result: that result's error wins over the exit's own.
template <typename T>
Access<T> after_exit(Access<T> result, Access<void> exit) {
  if (!result) return result;
  if (!exit) return std::unexpected(exit.error());
  return result;
}

Access<std::optional<Detected>> detect_nuvoton(LpcPort& lpc, Chip chip, std::uint8_t id,
                                               brivane_platform::BlockingClock& clock) {
  std::uint8_t port = lpc.config_port();
  // The steps run inside a lambda so that each early return, errors included, still passes through
  // the exit write below.
  auto found = [&]() -> Access<std::optional<std::uint16_t>> {
    if (auto bars = lpc.find_bars(); !bars) return std::unexpected(bars.error());
    auto base = monitor_base(lpc, kNuvotonMonitorDevice, clock);
    if (!base) return base;
    // Some boards' firmware locks the monitor's I/O ports; bit 4 of 0x28 opens them. The
    // 0xC5 chips have no such lock.
    if (std::holds_alternative<Nuvoton>(chip) && id != 0xC5 && *base) {
      auto lock = lpc.superio_inb(0x28);
      if (!lock) return std::unexpected(lock.error());
      if ((*lock & 0x10) != 0) {
        brivane_log::info(kTarget, "Sensors: unlocking the monitor's ports of the Nuvoton chip at {:#x}", port);
        // Clears bit 4 and keeps the other bits of the register: 0x32 is written back as 0x22.
        // This must come before the exit, while the configuration registers still answer.
        if (auto put = lpc.superio_outb(0x28, *lock & ~0x10); !put) return std::unexpected(put.error());
      }
    }
    return base;
  }();
  auto base = after_exit(std::move(found), lpc.pio_outb(port, kNuvotonExit));
  if (!base) return std::unexpected(base.error());
  // The chip was recognised but has no usable base; detect_chip returns this as it is and does not
  // go on to try ITE.
  if (!*base) return std::nullopt;
  return Detected{chip, **base};
}

Access<std::optional<Detected>> detect_ite(LpcPort& lpc, brivane_platform::BlockingClock& clock) {
  std::uint8_t port = lpc.config_port();
  auto found = [&]() -> Access<std::optional<Detected>> {
    auto id = lpc.superio_inw(0x20);
    if (!id) return std::unexpected(id.error());
    // An ITE chip on 0x4E may answer its id before any entry keys; it is then left without
    // them (and without the exit).
    if (!(port == 0x4E && *id != 0xFFFF)) {
      // The last key depends on the port: 0x55 for 0x2E, 0xAA for 0x4E.
      for (std::uint8_t key :
           {std::uint8_t{0x87}, std::uint8_t{0x01}, std::uint8_t{0x55}, std::uint8_t(port == 0x4E ? 0xAA : 0x55)}) {
        if (auto put = lpc.pio_outb(port, key); !put) return std::unexpected(put.error());
      }
      // The id is read again because the first value was taken before the keys.
      id = lpc.superio_inw(0x20);
      if (!id) return std::unexpected(id.error());
    }
    auto fans = ite_fans(*id);
    if (!fans) {
      // 0x0000 and 0xFFFF are passed over silently; another unlisted id is logged so that an
      // unsupported chip can be recognised from the log.
      if (*id != 0x0000 && *id != 0xFFFF) {
        brivane_log::info(kTarget, "Sensors: the chip at {:#x} is ITE's {:#06x}, which the helper does not read", port,
                          *id);
      }
      return std::nullopt;
    }
    if (auto bars = lpc.find_bars(); !bars) return std::unexpected(bars.error());
    auto base = monitor_base(lpc, kIteMonitorDevice, clock);
    if (!base) return std::unexpected(base.error());
    if (!*base) return std::nullopt;
    return Detected{Ite{*id, *fans}, **base};
  }();
  // Starts out as success, so on port 0x4E after_exit hands back the result unchanged.
  Access<void> exit;
  if (port != 0x4E) exit = lpc.superio_outb(0x02, 0x02);
  return after_exit(std::move(found), exit);
}

}  // namespace

Access<std::optional<std::uint16_t>> monitor_base(LpcPort& lpc, std::uint8_t device,
                                                  brivane_platform::BlockingClock& clock) {
  // Register 0x07 selects the logical device, and the base registers read next belong to that
  // selection.
  if (auto put = lpc.superio_outb(0x07, device); !put) return std::unexpected(put.error());
  auto first = lpc.superio_inw(0x60);
  if (!first) return std::unexpected(first.error());
  clock.sleep_for(std::chrono::milliseconds(1));
  auto second = lpc.superio_inw(0x60);
  if (!second) return std::unexpected(second.error());
  std::uint16_t base = *first;
  // A base that points at the index port, five above the block's start, is brought back to the
  // start: 0x0295 becomes 0x0290.
  if ((base & 7) == 5) base &= ~std::uint16_t{7};
  // Accepts multiples of 8 from 0x100 to 0xFF8. The two raw reads must also agree, so a value that
  // is still changing is refused.
  if ((base & 0xF007) == 0 && base >= 0x100 && *first == *second) return base;
  brivane_log::info(kTarget, "Sensors: the monitor's base reads {:#x} then {:#x}, which is no monitor's", *first,
                    *second);
  return std::nullopt;
}

bool reversed_system_fans(brivane_platform::BoardStrings& strings) {
  std::string manufacturer = board_string(strings, "BaseBoardManufacturer");
  std::string product = board_string(strings, "BaseBoardProduct");
  brivane_log::info(kTarget, "Sensors: the board is {} {}", manufacturer, product);
  // The comparison is case-sensitive, and an unreadable manufacturer arrives as an empty string,
  // which gives false.
  if (manufacturer.find("Micro-Star") == std::string::npos) return false;
  for (std::string_view model : {"B840", "B850", "B860", "X870", "Z890"}) {
    if (product.find(model) != std::string::npos) return true;
  }
  return false;
}

Access<std::optional<Detected>> detect_chip(LpcPort& lpc, std::uint64_t slot, brivane_platform::BlockingClock& clock,
                                            brivane_platform::BoardStrings& strings) {
  std::uint8_t port = lpc.config_port();
  // The slot goes first because the superio calls below carry no port of their own.
  if (auto selected = lpc.select_slot(slot); !selected) return std::unexpected(selected.error());
  for (int i = 0; i < 2; ++i) {
    if (auto put = lpc.pio_outb(port, 0x87); !put) return std::unexpected(put.error());
  }
  auto id = lpc.superio_inb(0x20);
  if (!id) return std::unexpected(id.error());
  auto revision = lpc.superio_inb(0x21);
  if (!revision) return std::unexpected(revision.error());

  if (auto chip = nuvoton_chip(*id, *revision)) {
    // The firmware strings are read for this one id and revision; the other chips keep the table's
    // value.
    if (needs_board_test(*id, *revision)) *chip = NuvotonEc{reversed_system_fans(strings)};
    return detect_nuvoton(lpc, *chip, *id, clock);
  }
  if (*id != 0x00 && *id != 0xFF) {
    brivane_log::info(
        kTarget, "Sensors: the chip at {:#x} is Nuvoton's {:#04x} revision {:#04x}, which the helper does not read",
        port, *id, *revision);
  }
  // Ends the Nuvoton entry before detect_ite writes its keys to the same port; if this write
  // fails, ITE is not tried.
  if (auto exit = lpc.pio_outb(port, kNuvotonExit); !exit) return std::unexpected(exit.error());
  return detect_ite(lpc, clock);
}

}  // namespace brivane_sensors::board

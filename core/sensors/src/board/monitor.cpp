/*
 * Reads single registers of a monitor through its I/O ports and checks that the expected chip
 * answers there. The three readers use ports at fixed offsets from the monitor's base: an address
 * is written first, then the data port is read. Those writes leave state in the chip, so a read
 * must not be interleaved with another one. check_monitor uses the reader that fits the chip and,
 * for ITE, prepares the fan list that later fan reads depend on.
 */
#include "core/sensors/src/board/monitor.h"

#include <fmt/format.h>

#include "core/log-file/src/log.h"
#include "core/sensors/src/board/detect.h"

namespace brivane_sensors::board {
namespace {

constexpr std::uint8_t kPagePortFree = 0xFF;

}  // namespace

Access<std::uint8_t> nuvoton_read(Monitor& monitor, std::uint16_t reg) {
  auto lpc = monitor.lpc();
  std::uint16_t b = monitor.base;
  // Index 0x4E is the bank selector, so the bank must be written before the index. With base
  // 0x290, register 0x4B2 writes 0x4E to 0x295, 0x04 to 0x296 and 0xB2 to 0x295, then reads 0x296.
  if (auto put = lpc.pio_outb(b + 5, 0x4E); !put) return std::unexpected(put.error());
  if (auto put = lpc.pio_outb(b + 6, static_cast<std::uint8_t>(reg >> 8)); !put) return std::unexpected(put.error());
  if (auto put = lpc.pio_outb(b + 5, static_cast<std::uint8_t>(reg)); !put) return std::unexpected(put.error());
  return lpc.pio_inb(b + 6);
}

Access<std::uint8_t> ec_read(Monitor& monitor, std::uint16_t reg, brivane_platform::BlockingClock& clock,
                             PagePortPatience& patience) {
  auto lpc = monitor.lpc();
  std::uint16_t b = monitor.base;
  // Once patience has run out, the port is not even polled; the page is written straight away.
  if (!patience.exhausted) {
    auto start = clock.now();
    while (true) {
      auto page_port = lpc.pio_inb(b + 4);
      if (!page_port) return std::unexpected(page_port.error());
      if (*page_port == kPagePortFree) break;
      // Tested after the port was read, so a port that is free at the first look costs no sleep.
      if (clock.now() - start >= kPagePortWait) {
        brivane_log::debug(kTarget, "Sensors: the embedded controller's page port stayed taken; taking it");
        patience.exhausted = true;
        break;
      }
      clock.sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Collected in a lambda so that a failed write or read still reaches the release below.
  auto value = [&]() -> Access<std::uint8_t> {
    if (auto put = lpc.pio_outb(b + 4, static_cast<std::uint8_t>(reg >> 8)); !put) return std::unexpected(put.error());
    if (auto put = lpc.pio_outb(b + 5, static_cast<std::uint8_t>(reg)); !put) return std::unexpected(put.error());
    return lpc.pio_inb(b + 6);
  }();
  // A failed release is reported even if the read worked, and it hides an earlier error of the
  // read.
  if (auto release = lpc.pio_outb(b + 4, kPagePortFree); !release) return std::unexpected(release.error());
  return value;
}

Access<std::uint8_t> ite_read(Monitor& monitor, std::uint8_t reg) {
  auto lpc = monitor.lpc();
  std::uint16_t b = monitor.base;
  if (auto put = lpc.pio_outb(b + 5, reg); !put) return std::unexpected(put.error());
  auto value = lpc.pio_inb(b + 6);
  if (!value) return value;
  if (std::get<Ite>(monitor.chip).chip == 0x8688) return value;
  // Reads the index back after the data: if it changed, the value may come from another register
  // and is not returned.
  auto chosen = lpc.pio_inb(b + 5);
  if (!chosen) return std::unexpected(chosen.error());
  if (*chosen != reg) {
    return std::unexpected(
        HardwareError{pawnio::HardwareErrorKind::Busy,
                      fmt::format("the ITE chip's register {:#04x} was chosen by another program meanwhile", reg)});
  }
  return value;
}

Access<void> check_monitor(Monitor& monitor, brivane_platform::BlockingClock& clock, PagePortPatience& patience) {
  if (std::holds_alternative<Nuvoton>(monitor.chip)) {
    // The vendor id is split over two banks of index 0x4F: bank 0x80 gives the high byte, 0x5C,
    // and bank 0 the low one, 0xA3.
    auto high = nuvoton_read(monitor, 0x804F);
    if (!high) return std::unexpected(high.error());
    auto low = nuvoton_read(monitor, 0x004F);
    if (!low) return std::unexpected(low.error());
    std::uint16_t vendor = static_cast<std::uint16_t>((*high << 8) | *low);
    if (vendor != 0x5CA3) {
      return std::unexpected(HardwareError{pawnio::HardwareErrorKind::OutOfReach,
                                           fmt::format("its monitor answers the vendor {:#06x}", vendor)});
    }
    return {};
  }
  if (std::holds_alternative<NuvotonEc>(monitor.chip)) {
    auto started = ec_read(monitor, 0x0180, clock, patience);
    if (!started) return std::unexpected(started.error());
    // A clear bit 7 is logged but does not fail the check, so the monitor stays in use.
    if ((*started & 0x80) == 0) {
      brivane_log::warn(kTarget, "Sensors: the embedded controller at {:#x} has not started monitoring",
                        monitor.config_port);
    }
    return {};
  }
  auto vendor = ite_read(monitor, 0x58);
  if (!vendor) return std::unexpected(vendor.error());
  if (*vendor != 0x90 && *vendor != 0x7F) {
    return std::unexpected(HardwareError{pawnio::HardwareErrorKind::OutOfReach,
                                         fmt::format("its monitor answers the vendor {:#04x}", *vendor)});
  }
  auto enables = ite_read(monitor, 0x0C);
  if (!enables) return std::unexpected(enables.error());
  // The first three headers have no enable bit here. The fourth, fifth and sixth follow bits 4, 5
  // and 2, so 0x14 turns on the fourth and sixth.
  std::vector<bool> all = {true, true, true, (*enables & 0x10) != 0, (*enables & 0x20) != 0, (*enables & 0x04) != 0};
  int fans = std::get<Ite>(monitor.chip).fans;
  // Cut to the chip's own number of headers: with five fans, 0x14 leaves four enabled and the
  // fifth off.
  monitor.fan_enabled.assign(all.begin(), all.begin() + std::min<std::size_t>(fans, all.size()));
  return {};
}

}  // namespace brivane_sensors::board

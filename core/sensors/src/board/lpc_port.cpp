/*
 * Wraps the driver module's functions as typed port operations. Each public method names one
 * function and passes its arguments to call, which runs it on the borrowed handle and adds the
 * context to a failure; the method then narrows the result or drops it. There is no retry and no
 * cached state, so the order of accesses is the caller's to keep.
 */
#include "core/sensors/src/board/lpc_port.h"

#include <fmt/format.h>

#include <array>
#include <vector>

#include "core/sensors/src/pawnio/pawnio.h"

namespace brivane_sensors::board {

// The handle is not owned and must outlive this object. Without has_result the module gets an
// empty output span, and the 0 returned is ignored by the callers.
Access<std::uint64_t> LpcPort::call(std::string_view function, std::initializer_list<std::uint64_t> arguments,
                                    bool has_result) {
  std::vector<std::uint64_t> args(arguments);
  std::array<std::uint64_t, 1> result = {0};
  auto done = pawnio::pawnio_execute(*handle_, function, args,
                                     has_result ? std::span<std::uint64_t>(result) : std::span<std::uint64_t>());
  if (!done)
    return std::unexpected(pawnio::pawnio_error(fmt::format("{} at {:#x}", function, config_port_), done.error()));
  return result[0];
}

Access<void> LpcPort::select_slot(std::uint64_t slot) {
  auto done = call("ioctl_select_slot", {slot}, false);
  if (!done) return std::unexpected(done.error());
  return {};
}

Access<std::uint8_t> LpcPort::superio_inb(std::uint8_t reg) {
  auto value = call("ioctl_superio_inb", {reg}, true);
  if (!value) return std::unexpected(value.error());
  // The module answers in 64-bit cells; the low byte is kept.
  return static_cast<std::uint8_t>(*value);
}

Access<std::uint16_t> LpcPort::superio_inw(std::uint8_t reg) {
  auto value = call("ioctl_superio_inw", {reg}, true);
  if (!value) return std::unexpected(value.error());
  return static_cast<std::uint16_t>(*value);
}

Access<void> LpcPort::superio_outb(std::uint8_t reg, std::uint8_t value) {
  auto done = call("ioctl_superio_outb", {reg, value}, false);
  if (!done) return std::unexpected(done.error());
  return {};
}

Access<std::uint8_t> LpcPort::pio_inb(std::uint16_t port) {
  auto value = call("ioctl_pio_inb", {port}, true);
  if (!value) return std::unexpected(value.error());
  return static_cast<std::uint8_t>(*value);
}

Access<void> LpcPort::pio_outb(std::uint16_t port, std::uint8_t value) {
  auto done = call("ioctl_pio_outb", {port, value}, false);
  if (!done) return std::unexpected(done.error());
  return {};
}

Access<void> LpcPort::find_bars() {
  auto done = call("ioctl_find_bars", {}, false);
  if (!done) return std::unexpected(done.error());
  return {};
}

}  // namespace brivane_sensors::board

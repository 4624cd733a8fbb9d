// The hardware-access driver of the sensors helper: a device that runs small modules on the
// helper's behalf. Each open handle takes one module, loaded from the module file's bytes,
// and then runs that module's named functions with 64-bit arguments and result slots.
//
// The interface has the driver's own shape, two control codes on a handle, so the helper's
// request bytes, size limits and refusals are the same whatever stands behind it: the Linux
// backend (model-specific registers through /dev/cpu/N/msr, AMD's system-management network
// through the host bridge's PCI configuration space, port I/O through /dev/port; root only)
// or the simulated machine of the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/os_error.h"

namespace brivane_platform {

// Loads a module into the handle: the whole file as input, no output.
inline constexpr std::uint32_t kPawnIoLoadModule = 0xA1B22084;
// Runs a function of the loaded module: the execute request as input, 8 bytes per result
// slot as output.
inline constexpr std::uint32_t kPawnIoExecute = 0xA1B22104;

// The execute request: the function's name in ASCII, NUL-padded to 32 bytes (at most 31 name
// bytes), then each argument as unsigned 64-bit little-endian. Results come back the same way.
inline constexpr std::size_t kPawnIoNameBytes = 32;

// The statuses a refused call carries that the helper tells apart from other failures: the
// hardware does not take this access on this computer.
inline constexpr int kErrorNotSupported = 50;
inline constexpr int kStatusPrivilegedInstruction = static_cast<int>(0xC0000096u);
// Other statuses of the driver's calls.
inline constexpr int kErrorInvalidFunction = 1;
inline constexpr int kErrorInvalidParameter = 87;
inline constexpr int kErrorBusy = 170;

class PawnIoHandle {
 public:
  virtual ~PawnIoHandle() = default;
  // One synchronous control call; gives the number of output bytes written.
  virtual std::expected<std::size_t, OsError> control(std::uint32_t code, std::span<const std::uint8_t> input,
                                                      std::span<std::uint8_t> output) = 0;
};

class PawnIoDevice {
 public:
  virtual ~PawnIoDevice() = default;
  // A fresh handle with no module loaded; closed when destroyed.
  virtual std::expected<std::unique_ptr<PawnIoHandle>, OsError> open() = 0;
};

// The decoded execute request, for the backends; none when the bytes are not one (shorter
// than the name, an empty name, a name without its NUL or with bytes after it, arguments not
// whole).
struct PawnIoCall {
  std::string function;
  std::vector<std::uint64_t> arguments;
};
std::optional<PawnIoCall> parse_pawnio_call(std::span<const std::uint8_t> request);

// Writes the results into the output buffer, as many whole slots as fit; gives the bytes
// written.
std::size_t write_pawnio_results(std::span<const std::uint64_t> results, std::span<std::uint8_t> output);

// The module files the helper ships, by name. A backend loads only these exact bytes, each
// pinned by its SHA-256; any other bytes (a damaged or altered copy) are refused.
enum class PawnIoModule : std::uint8_t { IntelMsr, AmdFamily17, LpcIo };
std::optional<PawnIoModule> pinned_pawnio_module(std::span<const std::uint8_t> bytes);
// "IntelMSR.bin", "AMDFamily17.bin", "LpcIO.bin".
const char* pawnio_module_file_name(PawnIoModule module);

// The Linux backend over the kernel's files below `dev`, `sys` and `proc` (the real ones in
// production).
std::shared_ptr<PawnIoDevice> system_pawnio_device();

}  // namespace brivane_platform

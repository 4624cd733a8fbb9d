/*
 * Loads a signed module into the PawnIO driver and calls the functions in it. load_module first
 * offers the driver a damaged copy and goes on only if that is refused; the handle it returns has
 * the genuine module loaded and is the kind pawnio_execute works on. Failures while loading become
 * the set-up step the user needs, while failed calls go through pawnio_error to become a
 * HardwareError.
 */
#include "core/sensors/src/pawnio/pawnio.h"

#include <fmt/format.h>

#include <vector>

#include "core/log-file/src/log.h"
#include "platform/file_io.h"
#include "platform/os_error.h"

namespace brivane_sensors::pawnio {
namespace {

using brivane_core::sensors::Answer;
using brivane_core::sensors::NeedsSetup;
using brivane_core::sensors::SetupNeed;

Answer needs(SetupNeed need) { return NeedsSetup{need}; }

std::expected<void, brivane_platform::OsError> send_module(brivane_platform::PawnIoHandle& handle,
                                                           std::span<const std::uint8_t> bytes) {
  // Refused before the driver is asked. The damaged copy is as long as the genuine module, so an
  // oversized file passes the probe as a refusal and then ends as ReinstallHelper at the second
  // send.
  if (bytes.size() > kMaxModuleBytes) return std::unexpected(brivane_platform::OsError{0, "the module is too large"});
  auto sent = handle.control(brivane_platform::kPawnIoLoadModule, bytes, {});
  if (!sent) return std::unexpected(sent.error());
  return {};
}

}  // namespace

std::expected<DeviceHandle, Answer> load_module(brivane_platform::PawnIoDevice& device,
                                                const std::filesystem::path& path) {
  auto text = brivane_platform::read_whole_file(path, kModuleFileLimit);
  if (!text) {
    brivane_log::warn(kTarget, "Sensors: the module {} cannot be read: {}", path.string(),
                      brivane_platform::os_error_text(text.error()));
    return std::unexpected(needs(SetupNeed::ReinstallHelper));
  }
  std::vector<std::uint8_t> genuine(text->begin(), text->end());
  // Gives back the text's memory, as the bytes now live in the vector and a second copy of them
  // follows.
  text->clear();
  text->shrink_to_fit();
  // An empty file has no middle byte to break; no driver takes it anyway.
  if (genuine.empty()) {
    brivane_log::warn(kTarget, "Sensors: the module {} cannot be read: {}", path.string(), "the file is empty");
    return std::unexpected(needs(SetupNeed::ReinstallHelper));
  }

  // The restricted edition refuses a module whose signature does not verify; a driver that
  // takes one would run any code it is handed, so nothing is read through it.
  std::vector<std::uint8_t> broken = genuine;
  // Inverting a byte always changes it: 0x0F becomes 0xF0. In a file of five bytes that is the one
  // at index 2.
  broken[broken.size() / 2] = static_cast<std::uint8_t>(~broken[broken.size() / 2]);
  {
    auto probe = device.open();
    if (!probe) {
      brivane_log::info(kTarget, "Sensors: PawnIO's device cannot be opened: {}", probe.error().text);
      return std::unexpected(needs(SetupNeed::InstallPawnio));
    }
    auto taken = send_module(**probe, broken);
    // Success is the bad outcome here. Any error counts as a refusal, even one with another cause;
    // the genuine module must still load below before a handle is given out.
    if (taken) {
      brivane_log::warn(kTarget, "Sensors: PawnIO's unrestricted edition is installed; nothing is read through it");
      return std::unexpected(needs(SetupNeed::RestrictedPawnio));
    }
    brivane_log::debug(
        kTarget, "Sensors: PawnIO refused a module whose signature was broken ({}), as its restricted edition does",
        taken.error().text);
  }  // the probe's handle is closed here, whatever happens next
  broken.clear();

  // A new handle, so that the genuine module does not go through the one that was offered the
  // damaged copy.
  auto handle = device.open();
  if (!handle) {
    brivane_log::info(kTarget, "Sensors: PawnIO's device cannot be opened: {}", handle.error().text);
    return std::unexpected(needs(SetupNeed::InstallPawnio));
  }
  if (auto loaded = send_module(**handle, genuine); !loaded) {
    brivane_log::warn(kTarget, "Sensors: PawnIO refused the signed module {}: {}", path.string(), loaded.error().text);
    return std::unexpected(needs(SetupNeed::ReinstallHelper));
  }
  // The caller now owns the handle and must keep it for as long as it calls the module's
  // functions.
  return std::move(*handle);
}

// Gives nothing when the sizes fit. The limits are inclusive: exactly kMaxArguments arguments
// pass, one more does not.
std::optional<std::string> execute_size_error(std::size_t name_bytes, std::uint64_t arguments, std::uint64_t results) {
  if (name_bytes > kMaxNameBytes) return "the function's name is too long";
  if (arguments > kMaxArguments) return "too many arguments";
  if (results > kMaxResults) return "too many results";
  return std::nullopt;
}

std::expected<void, ExecuteError> pawnio_execute(brivane_platform::PawnIoHandle& handle, std::string_view function,
                                                 std::span<const std::uint64_t> arguments,
                                                 std::span<std::uint64_t> results) {
  // Must come before the request is built, because the name is copied into it without a further
  // length check.
  if (auto error = execute_size_error(function.size(), arguments.size(), results.size())) {
    return std::unexpected(ExecuteError{0, *error});
  }
  // The request is a name field of fixed width, filled up with zeros, followed by eight bytes for
  // each argument.
  std::vector<std::uint8_t> request(brivane_platform::kPawnIoNameBytes + 8 * arguments.size(), 0);
  std::copy(function.begin(), function.end(), request.begin());
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    for (int b = 0; b < 8; ++b) {
      // Lowest byte first: the argument 0x1A2 becomes A2 01 and six zero bytes.
      request[brivane_platform::kPawnIoNameBytes + 8 * i + b] = static_cast<std::uint8_t>(arguments[i] >> (8 * b));
    }
  }
  std::vector<std::uint8_t> output(8 * results.size(), 0);
  // The number of bytes the driver reports is not checked: what it left unwritten reads 0.
  auto done = handle.control(brivane_platform::kPawnIoExecute, request, output);
  // Returns before the results are touched, so after a failure the caller's slots hold what they
  // held before.
  if (!done) return std::unexpected(done.error());
  for (std::size_t slot = 0; slot < results.size(); ++slot) {
    std::uint64_t value = 0;
    // Undoes the same byte order by starting at the highest byte: A2 01 and six zeros give 0x1A2
    // again.
    for (int b = 7; b >= 0; --b) value = (value << 8) | output[8 * slot + b];
    results[slot] = value;
  }
  return {};
}

HardwareError pawnio_error(std::string_view context, const ExecuteError& error) {
  // These two codes mean that this computer does not offer the access, so asking again is
  // pointless. Other codes become ReadFailed; Busy never comes from here, only from waiting on a
  // mutex.
  bool refused_here = error.code == brivane_platform::kErrorNotSupported ||
                      error.code == brivane_platform::kStatusPrivilegedInstruction;
  return HardwareError{refused_here ? HardwareErrorKind::OutOfReach : HardwareErrorKind::ReadFailed,
                       fmt::format("{}: {}", context, error.text)};
}

}  // namespace brivane_sensors::pawnio

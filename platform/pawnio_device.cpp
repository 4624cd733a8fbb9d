/*
 * Turns an execute request's bytes into a function name and arguments, turns results back into
 * bytes, and recognises module files by their digest. Integers are read and written by shifts, so
 * the little-endian layout does not depend on the processor's byte order. One table serves both
 * the digest lookup and the file names, which keeps the two in step.
 */
#include "platform/pawnio_device.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/sha256.h"

namespace brivane_platform {
namespace {

// Works down from the last byte so that bytes[0] ends up lowest: 2E 01 and six zeros give 0x12E.
// The caller must have eight readable bytes there.
std::uint64_t read_u64(const std::uint8_t* bytes) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

struct PinnedModule {
  PawnIoModule module;
  const char* file_name;
  std::string_view sha256;
};

// The digests of the module files in data/modules, as the helper's install ships them.
constexpr std::array<PinnedModule, 3> kPinned = {{
    {PawnIoModule::IntelMsr, "IntelMSR.bin", "8e1337d8de3d02aa9357da199fda977f179cbe937b68a7d3cfcdb30c8337a503"},
    {PawnIoModule::AmdFamily17, "AMDFamily17.bin", "c379f1f672efe792b9173188645062b2a41be5b74019e8f1bb12e4561bcbb4fd"},
    {PawnIoModule::LpcIo, "LpcIO.bin", "b9e3b2254265e572c312a85d9ebfffe6c5d9b1012c9a2a8e5d8984c5b73a18ff"},
}};

}  // namespace

std::optional<PawnIoCall> parse_pawnio_call(std::span<const std::uint8_t> request) {
  // The length test has to come first: the subtraction is unsigned and would wrap for a shorter
  // request, and the search below reads all 32 name bytes. 48 bytes pass as two arguments.
  if (request.size() < kPawnIoNameBytes || (request.size() - kPawnIoNameBytes) % 8 != 0) return std::nullopt;
  auto name_end = std::find(request.begin(), request.begin() + kPawnIoNameBytes, std::uint8_t{0});
  if (name_end == request.begin() || name_end == request.begin() + kPawnIoNameBytes) return std::nullopt;
  if (std::any_of(name_end, request.begin() + kPawnIoNameBytes, [](std::uint8_t b) { return b != 0; })) {
    return std::nullopt;
  }
  PawnIoCall call;
  call.function.assign(request.begin(), name_end);
  for (std::size_t at = kPawnIoNameBytes; at < request.size(); at += 8) {
    call.arguments.push_back(read_u64(request.data() + at));
  }
  return call;
}

std::size_t write_pawnio_results(std::span<const std::uint64_t> results, std::span<std::uint8_t> output) {
  // Results that do not fit are dropped without an error; the returned byte count is the only sign
  // of it.
  std::size_t slots = std::min(results.size(), output.size() / 8);
  for (std::size_t slot = 0; slot < slots; ++slot) {
    for (int i = 0; i < 8; ++i) output[8 * slot + i] = static_cast<std::uint8_t>(results[slot] >> (8 * i));
  }
  return slots * 8;
}

std::optional<PawnIoModule> pinned_pawnio_module(std::span<const std::uint8_t> bytes) {
  std::string digest = sha256_hex(bytes);
  for (const auto& pinned : kPinned) {
    if (digest == pinned.sha256) return pinned.module;
  }
  return std::nullopt;
}

const char* pawnio_module_file_name(PawnIoModule module) {
  for (const auto& pinned : kPinned) {
    if (pinned.module == module) return pinned.file_name;
  }
  return "";
}

}  // namespace brivane_platform

/*
 * Reads the package temperature and energy of AMD processors through PawnIO, and finds a model's
 * temperature offset from its CPUID brand string. A temperature passes through three steps: the
 * raw register is read under a shared mutex, decoded to degrees, and lowered by the offset the
 * caller hands in. Failures come back as error values from whichever step they occur in.
 */
#include "core/sensors/src/amd/amd.h"

#include <fmt/format.h>

#include <array>

#include "core/sensors/src/pawnio/pawnio.h"
#include "core/sensors/src/registers/energy.h"
#include "core/src/encoding/utf8.h"

namespace brivane_sensors::amd {
namespace {

using pawnio::HardwareError;
using pawnio::HardwareErrorKind;

struct OffsetRow {
  std::string_view text;
  double degrees;
};

// Rows are matched as substrings and the first hit wins. The Threadripper rows stop after two
// digits, so "AMD Ryzen Threadripper 1950X" matches the fifth.
constexpr std::array<OffsetRow, 6> kOffsets = {{
    {"AMD Ryzen 5 1600X", 20},
    {"AMD Ryzen 7 1700X", 20},
    {"AMD Ryzen 7 1800X", 20},
    {"AMD Ryzen 7 2700X", 10},
    {"AMD Ryzen Threadripper 19", 27},
    {"AMD Ryzen Threadripper 29", 27},
}};

using brivane_platform::append_utf8;

}  // namespace

std::string brand_string(brivane_platform::Cpuid& cpuid) {
  std::string raw;
  for (std::uint32_t leaf = 0x80000002; leaf <= 0x80000004; ++leaf) {
    auto value = cpuid.query(leaf);
    for (std::uint32_t word : {value.eax, value.ebx, value.ecx, value.edx}) {
      // The lowest byte holds the first character: 0x20444D41 gives "AMD ". Three leaves of four
      // registers make 48 bytes.
      for (int i = 0; i < 4; ++i) raw.push_back(static_cast<char>(word >> (8 * i)));
    }
  }
  // Without a zero byte find returns npos, and all 48 bytes are kept.
  raw = raw.substr(0, raw.find('\0'));

  // Trimming works on whole characters, because a white space character can take several bytes in
  // UTF-8.
  std::u32string characters;
  for (std::size_t at = 0; at < raw.size();) {
    auto c = brivane_core::encoding::decode_utf8(raw, at);
    characters.push_back(c.code_point);
    at += c.length;
  }
  auto space = [](char32_t c) { return brivane_core::encoding::is_unicode_white_space(c); };
  std::size_t first = 0;
  std::size_t last = characters.size();
  while (first < last && space(characters[first])) ++first;
  while (last > first && space(characters[last - 1])) --last;
  std::string brand;
  for (std::size_t i = first; i < last; ++i) append_utf8(brand, characters[i]);
  return brand;
}

double control_offset(std::string_view brand) {
  for (const auto& row : kOffsets) {
    if (brand.find(row.text) != std::string_view::npos) return row.degrees;
  }
  return 0;
}

std::expected<double, HardwareError> reported_temperature(std::uint32_t value) {
  // Both values would otherwise decode to a plausible-looking number: 0 to 0 degrees, all ones to
  // 255.875 - 49 = 206.875.
  if (value == 0 || value == 0xFFFFFFFF) {
    return std::unexpected(HardwareError{HardwareErrorKind::ReadFailed,
                                         fmt::format("the reported temperature register reads {:#x}", value)});
  }
  // The top 11 bits count eighths of a degree: 0x64000000 gives 800, or 100 degrees. With bit 19
  // set as well, 0x64080000 gives 51.
  double degrees = static_cast<double>(value >> 21) * 0.125;
  // The range bits: the register then reads 49 degrees above the temperature.
  bool range = (value & (1u << 19)) != 0 || (value & (3u << 16)) == (3u << 16);
  if (range) degrees -= 49;
  return degrees;
}

registers::TemperatureResult read_amd_temperature(brivane_platform::PawnIoHandle& handle, pawnio::GlobalMutex& pci,
                                                  double offset) {
  // Only the register access runs under the mutex; decoding waits until it is released.
  auto value = pawnio::with_global_mutex(pci, pawnio::kMutexWait, [&]() -> std::expected<std::uint32_t, HardwareError> {
    std::array<std::uint64_t, 1> address = {kReportedTemperature};
    std::array<std::uint64_t, 1> result = {0};
    auto done = pawnio::pawnio_execute(handle, "ioctl_read_smn", address, result);
    if (!done) {
      return std::unexpected(pawnio::pawnio_error(fmt::format("SMN {:#x}", kReportedTemperature), done.error()));
    }
    return static_cast<std::uint32_t>(result[0]);
  });
  if (!value) return std::unexpected(value.error());
  auto degrees = reported_temperature(*value);
  if (!degrees) return std::unexpected(degrees.error());
  // A decoded 70 degrees with an offset of 20 is reported as 50. The core list stays empty, as
  // only one value is read.
  return brivane_core::sensors::Temperature{.package = *degrees - offset, .cores = {}};
}

registers::EnergyResult read_amd_energy(brivane_platform::PawnIoHandle& handle) {
  return registers::read_energy_registers(handle, kPowerUnit, kPackageEnergy);
}

}  // namespace brivane_sensors::amd

/*
 * Reads a monitor's fan counters and turns them into speeds. read_monitor_fans picks the reader by
 * the chip alternative; each reader walks a register table, joins two bytes per fan and converts
 * them where the chip gives counts rather than speeds. The first failed register read drops the
 * whole list and returns its error, whereas a count too small to be believed keeps its fan with an
 * empty speed. ITE monitors need check_monitor to have run first, since it fills the fan_enabled
 * list used here.
 */
#include "core/sensors/src/board/fans.h"

#include <algorithm>
#include <array>

namespace brivane_sensors::board {
namespace {

struct FanRegisters {
  std::uint16_t first;  // read first: Nuvoton's high register, ITE's low one
  std::uint16_t second;
  FanHeader header;
};

// The order is the order of the returned fans, and a chip with fewer headers uses the front of the
// table.
constexpr std::array<FanRegisters, 7> kNuvotonFans = {{
    {0x4B0, 0x4B1, FanHeader::Case},
    {0x4B2, 0x4B3, FanHeader::Cpu},
    {0x4B4, 0x4B5, FanHeader::Case},
    {0x4B6, 0x4B7, FanHeader::Case},
    {0x4B8, 0x4B9, FanHeader::Case},
    {0x4BA, 0x4BB, FanHeader::Case},
    {0x4CC, 0x4CD, FanHeader::Case},
}};

constexpr std::array<FanRegisters, 6> kIteFans = {{
    {0x0D, 0x18, FanHeader::Cpu},
    {0x0E, 0x19, FanHeader::Case},
    {0x0F, 0x1A, FanHeader::Case},
    {0x80, 0x81, FanHeader::Case},
    {0x82, 0x83, FanHeader::Case},
    {0x4C, 0x4D, FanHeader::Case},
}};

constexpr std::uint16_t kEcFirstFan = 0x140;
constexpr std::uint16_t kEcExtraFanHigh = 0x852;
constexpr std::uint16_t kEcExtraFanLow = 0x853;

Access<std::vector<BoardFan>> nuvoton_fans(Monitor& monitor, int count) {
  std::vector<BoardFan> fans;
  // The table's size also bounds the loop, so a larger count cannot read past its end.
  for (int i = 0; i < count && i < static_cast<int>(kNuvotonFans.size()); ++i) {
    auto high = nuvoton_read(monitor, kNuvotonFans[i].first);
    if (!high) return std::unexpected(high.error());
    auto low = nuvoton_read(monitor, kNuvotonFans[i].second);
    if (!low) return std::unexpected(low.error());
    // The high register holds the upper eight bits and the low one the lower five: 0x2A and 0x06
    // give 1344 + 6 = 1350, which nuvoton_rpm turns into 1000.
    auto count13 = static_cast<std::uint16_t>((*high << 5) | (*low & 0x1F));
    fans.push_back(BoardFan{kNuvotonFans[i].header, nuvoton_rpm(count13)});
  }
  return fans;
}

Access<std::vector<BoardFan>> ec_fans(Monitor& monitor, bool reversed, brivane_platform::BlockingClock& clock,
                                      PagePortPatience& patience) {
  std::array<std::uint16_t, 16> registers{};
  // Register pairs are two apart, so the sixteen fans start at 0x140, 0x142 and so on up to 0x15E.
  for (std::size_t i = 0; i < registers.size(); ++i) registers[i] = kEcFirstFan + 2 * i;
  // These boards wire the last six system fans' counters in the opposite order.
  if (reversed) std::reverse(registers.begin() + 10, registers.end());

  std::vector<BoardFan> fans;
  for (std::size_t i = 0; i < registers.size(); ++i) {
    auto high = ec_read(monitor, registers[i], clock, patience);
    if (!high) return std::unexpected(high.error());
    auto low = ec_read(monitor, registers[i] + 1, clock, patience);
    if (!low) return std::unexpected(low.error());
    // These registers already hold revolutions per minute, so no count is converted: 0x04 and 0xB0
    // give 1200.
    double rpm = static_cast<double>((*high << 8) | *low);
    fans.push_back(BoardFan{i == 0 ? FanHeader::Cpu : FanHeader::Case, rpm});
  }
  auto high = ec_read(monitor, kEcExtraFanHigh, clock, patience);
  if (!high) return std::unexpected(high.error());
  auto low = ec_read(monitor, kEcExtraFanLow, clock, patience);
  if (!low) return std::unexpected(low.error());
  std::optional<double> rpm = 0.0;
  // The pair 0xFF, 0xF8 means stopped. Joined as a count it would be 0x1FF8, which misses the
  // 0x1FFF test and would show about 165.
  if (!(*high == 0xFF && *low == 0xF8)) rpm = nuvoton_rpm(static_cast<std::uint16_t>((*high << 5) | (*low & 0x1F)));
  fans.push_back(BoardFan{FanHeader::Case, rpm});
  return fans;
}

Access<std::vector<BoardFan>> ite_fans_of(Monitor& monitor) {
  const auto& ite = std::get<Ite>(monitor.chip);
  std::vector<BoardFan> fans;
  for (std::size_t i = 0; i < monitor.fan_enabled.size() && i < kIteFans.size(); ++i) {
    // A disabled header is left out of the result, so the fans after it move up one position.
    if (!monitor.fan_enabled[i]) continue;
    auto low_register = kIteFans[i].first;
    auto high_register = kIteFans[i].second;
    // Chip 0x8625 has its sixth counter at other registers than the table gives.
    if (i == 5 && ite.chip == 0x8625) {
      low_register = 0x93;
      high_register = 0x94;
    }
    auto low = ite_read(monitor, static_cast<std::uint8_t>(low_register));
    if (!low) return std::unexpected(low.error());
    auto high = ite_read(monitor, static_cast<std::uint8_t>(high_register));
    if (!high) return std::unexpected(high.error());
    fans.push_back(BoardFan{kIteFans[i].header, ite_rpm(static_cast<std::uint16_t>((*high << 8) | *low))});
  }
  return fans;
}

}  // namespace

std::optional<double> nuvoton_rpm(std::uint16_t count) {
  // Tested before the division, which would otherwise give a stopped fan about 165.
  if (count == 0x1FFF) return 0.0;
  if (count <= 20) return std::nullopt;
  return 1'350'000.0 / count;
}

std::optional<double> ite_rpm(std::uint16_t count) {
  if (count == 0xFFFF) return 0.0;
  if (count <= 0x3F) return std::nullopt;
  // The count is doubled in the divisor: 675 gives 1 350 000 / 1350 = 1000.
  return 1'350'000.0 / (2.0 * count);
}

Access<std::vector<BoardFan>> read_monitor_fans(Monitor& monitor, brivane_platform::BlockingClock& clock,
                                                PagePortPatience& patience) {
  if (const auto* nuvoton = std::get_if<Nuvoton>(&monitor.chip)) return nuvoton_fans(monitor, nuvoton->fans);
  if (const auto* ec = std::get_if<NuvotonEc>(&monitor.chip)) {
    return ec_fans(monitor, ec->reversed_system_fans, clock, patience);
  }
  return ite_fans_of(monitor);
}

}  // namespace brivane_sensors::board

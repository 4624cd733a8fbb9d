/*
 * Turns the system's variable-length core records into one affinity per core. list_cores first
 * asks with an empty buffer to learn the size, then asks again for the data and hands the bytes to
 * walk_core_records, which steps along by the size that each record carries.
 */
#include "core/sensors/src/processor/cores.h"

#include <fmt/format.h>

namespace brivane_sensors::processor {
namespace {

// Reads little-endian whatever the host's byte order: A2 01 00 00 gives 0x1A2. The caller must
// make sure that four bytes lie at `at`.
std::uint32_t u32_at(std::span<const std::uint8_t> bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | bytes[at + i];
  return value;
}

// Where a record's first group affinity lies: its mask at 32, its group number at 40.
constexpr std::size_t kFirstMask = 32;
constexpr std::size_t kFirstGroup = 40;
constexpr std::size_t kShortestRecord = 42;

}  // namespace

std::vector<GroupAffinity> walk_core_records(std::span<const std::uint8_t> records) {
  std::vector<GroupAffinity> cores;
  std::size_t at = 0;
  while (records.size() - at >= 8) {
    std::size_t size = u32_at(records, at + 4);
    // A size of 0 would keep the loop in place for good, and one beyond the remainder would take
    // subspan out of range.
    if (size == 0 || size > records.size() - at) break;
    auto record = records.subspan(at, size);
    at += size;
    if (size < kShortestRecord) continue;
    std::uint64_t mask =
        std::uint64_t{u32_at(record, kFirstMask)} | (std::uint64_t{u32_at(record, kFirstMask + 4)} << 32);
    if (mask == 0) continue;
    auto group = static_cast<std::uint16_t>(record[kFirstGroup] | (record[kFirstGroup + 1] << 8));
    // Isolates the lowest set bit: 0b1100 & 0b...0100 is 0b100.
    cores.push_back(GroupAffinity{mask & (~mask + 1), group});
  }
  return cores;
}

std::expected<std::vector<GroupAffinity>, std::string> list_cores(brivane_platform::ProcessorTopology& topology) {
  auto fail = [](const std::string& text) {
    return std::unexpected(fmt::format("the processor's cores cannot be listed: {}", text));
  };
  std::uint32_t length = 0;
  auto first = topology.core_records({}, length);
  if (first) return fail("the system gave no size for them");
  if (first.error().code != brivane_platform::kErrorInsufficientBuffer) return fail(first.error().text);
  std::vector<std::uint8_t> buffer(length, 0);
  auto second = topology.core_records(buffer, length);
  if (!second) return fail(second.error().text);
  // The second call may report fewer bytes than the first; the minimum keeps a larger figure from
  // adding zeros.
  buffer.resize(std::min<std::size_t>(length, buffer.size()));
  return walk_core_records(buffer);
}

}  // namespace brivane_sensors::processor

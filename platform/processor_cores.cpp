/*
 * Packs lists of logical processor numbers into variable-length records, one after another in the
 * order of the cores. Each record's size follows from the number of groups its processors fall in.
 * The buffer grows by that size in zero bytes and the fields are then written at fixed offsets, so
 * whatever is not written stays zero.
 */
#include "platform/processor_cores.h"

#include <map>

namespace brivane_platform {
namespace {

void put_u16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t value) {
  out[at] = static_cast<std::uint8_t>(value);
  out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void put_u32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void put_u64(std::vector<std::uint8_t>& out, std::size_t at, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

constexpr std::size_t kRecordHead = 32;  // relationship, size, flags, class, reserved, group count
constexpr std::size_t kGroupAffinity = 16;

}  // namespace

std::vector<std::uint8_t> build_core_records(std::span<const std::vector<unsigned>> cores) {
  std::vector<std::uint8_t> out;
  for (const auto& core : cores) {
    std::map<std::uint16_t, std::uint64_t> groups;
    // The shifted one must be 64 bits wide because the shift reaches 63. Processor 130 sets bit 2
    // of group 2; the map keeps the groups ascending.
    for (unsigned cpu : core) groups[static_cast<std::uint16_t>(cpu / 64)] |= std::uint64_t{1} << (cpu % 64);
    std::size_t at = out.size();
    std::size_t size = kRecordHead + kGroupAffinity * groups.size();
    out.resize(at + size);
    put_u32(out, at, 0);  // the processor-core relationship
    put_u32(out, at + 4, static_cast<std::uint32_t>(size));
    out[at + 8] = core.size() > 1 ? 1 : 0;
    put_u16(out, at + 30, static_cast<std::uint16_t>(groups.size()));
    std::size_t affinity = at + kRecordHead;
    for (const auto& [group, mask] : groups) {
      put_u64(out, affinity, mask);
      put_u16(out, affinity + 8, group);
      affinity += kGroupAffinity;
    }
  }
  return out;
}

}  // namespace brivane_platform

// What the helper reads of the processor's topology: a processor list as the kernel writes it
// (the first byte picks the reader) and the processor-core records the Linux layer builds
// from such lists or the system gives. Neither reads outside its input, and a list read back
// into records walks to one core per record.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/sensors/src/processor/cores.h"
#include "fuzz/fuzz_check.h"
#include "platform/linux/processor_cores_linux.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::span<const std::uint8_t> rest(data + 1, size - 1);
  if (data[0] & 1) {
    auto cores = brivane_sensors::processor::walk_core_records(rest);
    for (const auto& core : cores) FUZZ_CHECK(core.mask != 0 && (core.mask & (core.mask - 1)) == 0);
    return 0;
  }
  std::string_view text(reinterpret_cast<const char*>(rest.data()), rest.size());
  auto list = brivane_platform::linux_backend::parse_cpu_list(text);
  if (!list || list->size() > 4096) return 0;
  std::vector<std::vector<unsigned>> cores;
  for (unsigned cpu : *list) cores.push_back({cpu});
  auto walked = brivane_sensors::processor::walk_core_records(brivane_platform::build_core_records(cores));
  FUZZ_CHECK(walked.size() == cores.size());
  for (std::size_t i = 0; i < walked.size(); ++i) {
    FUZZ_CHECK(walked[i].group * 64u + static_cast<unsigned>(__builtin_ctzll(walked[i].mask)) == (*list)[i]);
  }
  return 0;
}

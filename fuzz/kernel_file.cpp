// The Linux readers of the kernel's files, one file at a time: the input is the text of one
// file of a fixture machine (chosen when the target is built), and the reader that uses it
// reads the machine. Whatever the text, a reading ends with a value or an error that says
// something, and a counter's value is a number.
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/linux/linux_pdh.h"
#include "platform/linux/linux_system_sources.h"
#include "platform/testing/fixture_tree.h"
#include "platform/testing/gpu_fixture.h"

namespace linux_backend = brivane_platform::linux_backend;
namespace testing = brivane_platform::testing;
using namespace brivane_platform;

namespace {

// Collects a query twice (the rates need an interval) and reads every instance of each counter.
void read_counters(const std::shared_ptr<PdhLibrary>& library, const std::vector<std::u16string_view>& paths) {
  std::unique_ptr<PdhQuery> query;
  // A library that opens no query is an allowed outcome, so the input ends here without a failed
  // check.
  if (library->open_query(query) != pdh::kSuccess) return;
  std::vector<PdhCounter> counters;
  for (const auto path : paths) {
    PdhCounter counter = 0;
    // Only accepted counters are kept, so a path the library refuses does not stop the others from
    // being read.
    if (query->add_english_counter(path, counter) == pdh::kSuccess) counters.push_back(counter);
  }
  for (int round = 0; round < 2; ++round) {
    // A failed collection skips its round only; the second still runs.
    if (query->collect_query_data() != pdh::kSuccess) continue;
    for (const auto counter : counters) {
      PdhFormattedValue value;
      // The call and the value each carry a status, and the number means something only when both
      // are kSuccess. A rate may have no value in the first round, which is not a failure.
      if (query->get_formatted_counter_value(counter, pdh::kFmtDouble | pdh::kFmtNoCap100, value) == pdh::kSuccess &&
          value.cstatus == pdh::kSuccess) {
        FUZZ_CHECK(std::isfinite(value.value));
      }
      std::uint32_t count = 0;
      std::vector<PdhArrayItem> items;
      // The first call offers no room and asks for the size: kMoreData means there are items to
      // fetch. Any other status, success with nothing to list included, moves on to the next
      // counter.
      if (query->get_formatted_counter_array(counter, pdh::kFmtDouble, count, items) != pdh::kMoreData) continue;
      items.resize(count);
      if (query->get_formatted_counter_array(counter, pdh::kFmtDouble, count, items) != pdh::kSuccess) continue;
      // The second call may change count, and the loop below indexes items by it, so the bound is
      // checked first.
      FUZZ_CHECK(count <= items.size());
      for (std::uint32_t i = 0; i < count; ++i) {
        if (items[i].cstatus == pdh::kSuccess) FUZZ_CHECK(std::isfinite(items[i].value));
      }
    }
  }
}

#if defined(BRIVANE_KERNEL_FILE_fdinfo)

// Built at the first input and kept for the process, so later inputs rewrite one file instead of
// building the tree again.
testing::GpuFixture& machine() {
  static testing::GpuFixture fixture;
  return fixture;
}

void read_with(std::string_view text) {
  machine().write("proc/1234/fdinfo/5", std::string(text));
  // The clock is moved by hand: each time the library asks, it is one second later (1001 s, then
  // 1002 s), so rates get a positive interval without sleeping. The lambda holds now by reference,
  // so now must outlive the library.
  auto now = std::chrono::steady_clock::time_point(std::chrono::seconds(1000));
  auto library = linux_backend::make_linux_pdh(machine().roots(), {{"/nonexistent"}, [&] {
                                                                     now += std::chrono::seconds(1);
                                                                     return now;
                                                                   }});
  read_counters(library, {u"\\GPU Engine(*)\\Utilization Percentage", u"\\GPU Adapter Memory(*)\\Dedicated Usage"});
}

#else

testing::FixtureTree& machine() {
  static testing::FixtureTree fixture(BRIVANE_SOURCE_DIR "/platform/linux/testdata/laptop");
  return fixture;
}

#if defined(BRIVANE_KERNEL_FILE_proc_stat)
void read_with(std::string_view text) {
  machine().write("proc/stat", text);
  read_counters(linux_backend::make_linux_pdh(machine().roots()),
                {u"\\Processor Information(*)\\% Processor Utility", u"\\Processor Information(*)\\Processor Frequency",
                 u"\\Processor Information(*)\\% Processor Performance"});
}
#elif defined(BRIVANE_KERNEL_FILE_diskstats)
void read_with(std::string_view text) {
  machine().write("sys/block/nvme0n1/stat", text);
  read_counters(linux_backend::make_linux_pdh(machine().roots()),
                {u"\\PhysicalDisk(_Total)\\Disk Read Bytes/sec", u"\\PhysicalDisk(_Total)\\Disk Write Bytes/sec"});
}
#elif defined(BRIVANE_KERNEL_FILE_swaps)
void read_with(std::string_view text) {
  machine().write("proc/swaps", text);
  read_counters(linux_backend::make_linux_pdh(machine().roots()), {u"\\Paging File(_Total)\\% Usage"});
}
#elif defined(BRIVANE_KERNEL_FILE_meminfo)
void read_with(std::string_view text) {
  machine().write("proc/meminfo", text);
  auto status = linux_backend::make_linux_memory_status(machine().roots())->global_memory_status();
  if (status) {
    // Holds even for a text that claims more available memory than the total.
    FUZZ_CHECK(status->avail_phys <= status->total_phys);
  } else {
    FUZZ_CHECK(!status.error().text.empty());
  }
}
#elif defined(BRIVANE_KERNEL_FILE_net_dev)
void read_with(std::string_view text) {
  machine().write("proc/net/dev", text);
  // Neither the rows nor an error is checked; the target only requires that the reading returns.
  auto rows = linux_backend::make_linux_interface_table(machine().roots())->get_if_table2();
  (void)rows;
}
#elif defined(BRIVANE_KERNEL_FILE_mountinfo)
void read_with(std::string_view text) {
  machine().write("proc/self/mountinfo", text);
  auto drives = linux_backend::make_linux_drives(machine().roots());
  auto roots = drives->logical_drive_strings();
  if (!roots) {
    FUZZ_CHECK(!roots.error().text.empty());
    return;
  }
  // Each root the reader listed goes back to the same object, so odd mount points from the text
  // reach drive_type too.
  for (const auto& root : *roots) (void)drives->drive_type(root);
}
#elif defined(BRIVANE_KERNEL_FILE_power_supply)
// The first byte picks the attribute; the rest is its text.
void read_with(std::string_view text) {
  static constexpr std::string_view kAttributes[] = {"status",     "capacity",    "energy_now", "energy_full",
                                                     "power_now",  "current_now", "present",    "type",
                                                     "charge_now", "charge_full", "voltage_now"};
  // An empty input has no byte to pick with, and text[0] would read past its end.
  if (text.empty()) return;
  // The remainder keeps the pick inside the 11 names: byte 13 gives index 2, energy_now. The cast
  // makes the pick the same whether char is signed or not.
  const auto attribute = kAttributes[static_cast<unsigned char>(text[0]) % std::size(kAttributes)];
  // A one-byte input writes an empty attribute.
  machine().write("sys/class/power_supply/BAT0/" + std::string(attribute), text.substr(1));
  auto status = linux_backend::make_linux_power_status(machine().roots())->get_system_power_status();
  if (!status) FUZZ_CHECK(!status.error().text.empty());
}
#else
#error "a kernel file target names its file with BRIVANE_KERNEL_FILE_{name}"
#endif

#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The view carries the length, since the bytes have no closing NUL and may hold NULs themselves.
  read_with(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}

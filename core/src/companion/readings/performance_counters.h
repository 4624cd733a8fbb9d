// Performance-counter readings: the processor's load and clock, the disks' activity and the
// memory, read through counter queries opened by their English paths, so that the paths
// work whatever the system's display language.
//
// The processor and disk queries live for a whole companion session: the session set-up
// opens them and the sampler calls the collectors below when a kind falls due (clamping,
// rounding and rate arithmetic are the sampler's). Nothing here logs or reopens a query;
// every failure is an error text for the caller.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/src/companion/readings/reading_result.h"
#include "core/src/companion/readings/records.h"
#include "platform/memory_status.h"
#include "platform/pdh.h"

namespace brivane_core::companion::readings {

inline constexpr std::string_view kProcessorUtilityPath = "\\Processor Information(*)\\% Processor Utility";
inline constexpr std::string_view kProcessorFrequencyPath = "\\Processor Information(*)\\Processor Frequency";
inline constexpr std::string_view kProcessorPerformancePath = "\\Processor Information(*)\\% Processor Performance";
inline constexpr std::string_view kDiskReadBytesPath = "\\PhysicalDisk(_Total)\\Disk Read Bytes/sec";
inline constexpr std::string_view kDiskWriteBytesPath = "\\PhysicalDisk(_Total)\\Disk Write Bytes/sec";
inline constexpr std::string_view kPagingFileUsagePath = "\\Paging File(_Total)\\% Usage";

// The processor-load and processor-clock queries' paths, for Pdh::open_query.
inline constexpr std::array<std::string_view, 1> kCpuLoadPaths = {kProcessorUtilityPath};
inline constexpr std::array<std::string_view, 2> kCpuClockPaths = {kProcessorFrequencyPath, kProcessorPerformancePath};

// One instance of a formatted counter array.
struct CounterItem {
  std::string name;
  double value = 0;
  friend bool operator==(const CounterItem&, const CounterItem&) = default;
};

// One counter query with its counters, in the order of the paths it was opened with.
// Dropping it closes the query.
class Pdh {
 public:
  // Opens a query and adds each path in order. No collection is made.
  static ReadingResult<Pdh> open_query(brivane_platform::PdhLibrary& library, std::span<const std::string_view> paths);

  // Samples every counter of the query.
  ReadingResult<void> collect();
  // Counter i's raw value (for byte counters: the bytes since the counter began).
  ReadingResult<std::uint64_t> raw_value(std::size_t i);
  // One formatted value of counter i.
  ReadingResult<double> formatted_value(std::size_t i);
  // Every instance of counter i with a valid status, values above 100 left uncapped, in the
  // order the counters give them.
  ReadingResult<std::vector<CounterItem>> formatted_array(std::size_t i);

  std::size_t counter_count() const { return counters_.size(); }

 private:
  Pdh(std::unique_ptr<brivane_platform::PdhQuery> query, std::vector<brivane_platform::PdhCounter> counters)
      : query_(std::move(query)), counters_(std::move(counters)) {}

  brivane_platform::PdhCounter counter(std::size_t i) const;

  std::unique_ptr<brivane_platform::PdhQuery> query_;
  std::vector<brivane_platform::PdhCounter> counters_;
};

// A query whose counters are rates: its first successful collection only primes it.
struct PrimedPdh {
  explicit PrimedPdh(Pdh query) : query(std::move(query)) {}
  Pdh query;
  bool primed = false;
};

// The (processor group, number within the group) of a per-processor instance name such as
// "0,3"; none for "_Total", "0,_Total" and anything else that is not two decimal numbers.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_core_instance(std::string_view name);

// The processor's load in percent: the "_Total" instance and each logical processor ordered
// by (group, number). Nothing yet at the priming collection. Not clamped.
CounterResult<CpuLoad> sample_cpu_load(PrimedPdh& query);

// The processor's effective clock in MHz (frequency × performance / 100): the average and
// each logical processor ordered by (group, number). Nothing yet at the priming collection.
CounterResult<CpuClock> sample_cpu_clock(PrimedPdh& query);

// Opens the disks query and checks that both of its counters read.
ReadingResult<Pdh> open_disk_io(brivane_platform::PdhLibrary& library);

// The bytes read and written since the disks' counters began.
struct DiskCounters {
  std::uint64_t read = 0;
  std::uint64_t written = 0;
  friend bool operator==(const DiskCounters&, const DiskCounters&) = default;
};
ReadingResult<DiskCounters> sample_disk_io(Pdh& query);

// Physical memory and the paging file; the paging-file query lives only for this call.
ReadingResult<Memory> read_memory(brivane_platform::PdhLibrary& library, brivane_platform::MemoryStatusSource& memory);

}  // namespace brivane_core::companion::readings

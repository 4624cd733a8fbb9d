/*
 * Reads processor load and clock, disk byte counters and memory use through Windows performance
 * counters. A Pdh owns one query and its counters, addressed by their position in the list of
 * paths; collect takes a sample, and the value methods read from the latest one. The processor
 * samplers work on a PrimedPdh and give no value for its first successful collection. Disk values
 * are read raw and the page file usage formatted, each after a single collection. Failures come
 * back as error text naming the call or counter.
 */
#include "core/src/companion/readings/performance_counters.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>

#include "platform/check.h"
#include "platform/utf16.h"

namespace brivane_core::companion::readings {
namespace {

namespace pdh = brivane_platform::pdh;
using brivane_platform::PdhStatus;

// Statuses are written as lower-case hexadecimal with 0x and no leading zeros.
ReadingError failed_with(std::string_view what, PdhStatus status) {
  return ReadingError(fmt::format("{} failed with {:#x}", what, status));
}

// For a call that succeeded but whose counter holds no usable value; failed_with covers the call
// itself.
ReadingError counter_status(PdhStatus cstatus) {
  return ReadingError(fmt::format("the counter's status is {:#x}", cstatus));
}

std::optional<std::uint32_t> parse_u32(std::string_view text) {
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be one decimal number that fits: "12" passes, while "12a", "-1",
  // "4294967296" and an empty text do not.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

using CoreKey = std::pair<std::uint32_t, std::uint32_t>;

// The per-processor values ordered by (group, number); the keys are unique.
std::vector<double> ordered_values(std::vector<std::pair<CoreKey, double>> cores) {
  // Compares numbers and not text, so (0, 2) comes before (0, 10).
  std::stable_sort(cores.begin(), cores.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<double> values;
  values.reserve(cores.size());
  for (const auto& core : cores) values.push_back(core.second);
  return values;
}

// Collects, and primes a query that was not yet primed. True when the collection may be read.
ReadingResult<bool> collect_primed(PrimedPdh& query) {
  if (auto collected = query.query.collect(); !collected) return ReadingError(collected.error());
  if (!query.primed) {
    // Set only after a successful collection. If the first one fails, the next success is still
    // the priming one and gives no value.
    query.primed = true;
    return false;
  }
  return true;
}

}  // namespace

ReadingResult<Pdh> Pdh::open_query(brivane_platform::PdhLibrary& library, std::span<const std::string_view> paths) {
  std::unique_ptr<brivane_platform::PdhQuery> query;
  if (PdhStatus status = library.open_query(query); status != pdh::kSuccess) {
    return failed_with("PdhOpenQueryW", status);
  }
  BRIVANE_CHECK(query != nullptr, "a counter query opened without a query");
  std::vector<brivane_platform::PdhCounter> counters;
  for (std::string_view path : paths) {
    brivane_platform::PdhCounter counter = 0;
    // English counter paths work whatever the display language of Windows.
    if (PdhStatus status = query->add_english_counter(brivane_platform::utf16_from_utf8(path), counter);
        status != pdh::kSuccess) {
      // The query (and the counters added so far) closes as it goes out of scope.
      return failed_with(path, status);
    }
    // Handles are kept in the order of the paths, so index i in the methods below means paths[i].
    counters.push_back(counter);
  }
  return Pdh(std::move(query), std::move(counters));
}

brivane_platform::PdhCounter Pdh::counter(std::size_t i) const {
  BRIVANE_CHECK(i < counters_.size(), "a counter index beyond the query's counters");
  return counters_[i];
}

// One call samples every counter of the query, so values read after it belong to the same moment.
ReadingResult<void> Pdh::collect() {
  if (PdhStatus status = query_->collect_query_data(); status != pdh::kSuccess) {
    return failed_with("PdhCollectQueryData", status);
  }
  return {};
}

// Needs a collect before it. The call and the counter have separate statuses, and both must be
// successful before the value is used.
ReadingResult<std::uint64_t> Pdh::raw_value(std::size_t i) {
  brivane_platform::PdhRawCounter raw;
  if (PdhStatus status = query_->get_raw_counter_value(counter(i), raw); status != pdh::kSuccess) {
    return failed_with("PdhGetRawCounterValue", status);
  }
  if (raw.cstatus != pdh::kSuccess) return counter_status(raw.cstatus);
  // A negative value cast to unsigned would become huge: -1 would read as 18446744073709551615.
  if (raw.first_value < 0) return ReadingError(fmt::format("the counter's raw value is {}", raw.first_value));
  return static_cast<std::uint64_t>(raw.first_value);
}

ReadingResult<double> Pdh::formatted_value(std::size_t i) {
  brivane_platform::PdhFormattedValue formatted;
  if (PdhStatus status = query_->get_formatted_counter_value(counter(i), pdh::kFmtDouble, formatted);
      status != pdh::kSuccess) {
    return failed_with("PdhGetFormattedCounterValue", status);
  }
  if (formatted.cstatus != pdh::kSuccess) return counter_status(formatted.cstatus);
  return formatted.value;
}

ReadingResult<std::vector<CounterItem>> Pdh::formatted_array(std::size_t i) {
  // Without the no-cap flag, values would be cut at 100, and a processor running above its nominal
  // speed would lose the excess.
  constexpr std::uint32_t kFormat = pdh::kFmtDouble | pdh::kFmtNoCap100;
  brivane_platform::PdhCounter handle = counter(i);

  // First ask how many instances there are, then allocate once.
  std::uint32_t count = 0;
  // The empty buffer makes this call a question about size: the usual answer is kMoreData, with
  // the number of instances in count.
  PdhStatus status = query_->get_formatted_counter_array(handle, kFormat, count, {});
  if (status == pdh::kSuccess && count == 0) return std::vector<CounterItem>{};
  // Success with a count above zero also ends here, since nothing could have been written to an
  // empty buffer.
  if (status != pdh::kMoreData) {
    return ReadingError(fmt::format("PdhGetFormattedCounterArrayW answered {:#x} for its size", status));
  }

  std::vector<brivane_platform::PdhArrayItem> items(count);
  status = query_->get_formatted_counter_array(handle, kFormat, count, items);
  // If instances were added since the size was asked, the buffer can be too small; that is
  // reported as a failure and not retried.
  if (status != pdh::kSuccess) return failed_with("PdhGetFormattedCounterArrayW", status);

  std::vector<CounterItem> out;
  // The second call may change count, so the loop is bounded by both count and the buffer.
  std::size_t filled = std::min<std::size_t>(count, items.size());
  out.reserve(filled);
  for (std::size_t k = 0; k < filled; ++k) {
    const auto& item = items[k];
    // One bad instance is dropped and the others are kept.
    if (item.cstatus != pdh::kSuccess) continue;
    out.push_back(CounterItem{brivane_platform::utf8_from_utf16(item.name), item.value});
  }
  return out;
}

// "0,3" gives (0, 3). "_Total" has no comma, "0,_Total" has no number after it, and "0,1,2" leaves
// "1,2" as the second part, so none of these names a processor.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_core_instance(std::string_view name) {
  std::size_t comma = name.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  auto group = parse_u32(name.substr(0, comma));
  auto core = parse_u32(name.substr(comma + 1));
  if (!group || !core) return std::nullopt;
  return std::pair{*group, *core};
}

CounterResult<CpuLoad> sample_cpu_load(PrimedPdh& query) {
  auto readable = collect_primed(query);
  if (!readable) return ReadingError(readable.error());
  // An empty result means that there is no value yet, which is different from an error.
  if (!*readable) return std::nullopt;

  auto items = query.query.formatted_array(0);
  if (!items) return ReadingError(items.error());

  std::optional<double> total;
  std::vector<std::pair<CoreKey, double>> cores;
  for (const auto& item : *items) {
    if (item.name == "_Total") {
      total = item.value;
    } else if (auto key = parse_core_instance(item.name)) {
      cores.emplace_back(*key, item.value);
    }
  }
  // The total is required, but the list of processors may be empty. Instances that are neither,
  // such as "0,_Total", are passed over.
  if (!total) return ReadingError("the counter has no _Total instance");
  return CpuLoad{*total, ordered_values(std::move(cores))};
}

// The query must have been opened with the frequency path first and the performance path second,
// as they are read by index.
CounterResult<CpuClock> sample_cpu_clock(PrimedPdh& query) {
  auto readable = collect_primed(query);
  if (!readable) return ReadingError(readable.error());
  if (!*readable) return std::nullopt;

  auto frequencies = query.query.formatted_array(0);
  if (!frequencies) return ReadingError(frequencies.error());
  // Each instance's frequency by name; of an instance given twice, the last one.
  std::vector<std::pair<std::string_view, double>> frequency_of;
  // The names are views into frequencies, which therefore has to stay alive and unchanged while
  // the lookup is used.
  frequency_of.reserve(frequencies->size());
  for (const auto& item : *frequencies) frequency_of.emplace_back(item.name, item.value);
  std::stable_sort(frequency_of.begin(), frequency_of.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  auto frequency_named = [&](std::string_view name) -> std::optional<double> {
    // Finds the first entry past the name and steps back one. With A=1, A=2, B=3, a search for A
    // stops at B and gives 2; the stable sort is what keeps the later duplicate last.
    auto after = std::upper_bound(frequency_of.begin(), frequency_of.end(), name,
                                  [](std::string_view wanted, const auto& entry) { return wanted < entry.first; });
    if (after == frequency_of.begin() || std::prev(after)->first != name) return std::nullopt;
    return std::prev(after)->second;
  };

  auto performances = query.query.formatted_array(1);
  if (!performances) return ReadingError(performances.error());

  std::optional<double> average;
  std::vector<std::pair<CoreKey, double>> cores;
  for (const auto& item : *performances) {
    auto frequency = frequency_named(item.name);
    // An instance without a frequency gives no clock. If that is _Total, the sample fails below.
    if (!frequency) continue;
    // Performance is a percentage of the frequency: 120 at 3000 gives 3600, in the frequency's own
    // unit.
    double clock = item.value * *frequency / 100.0;
    if (item.name == "_Total") {
      average = clock;
    } else if (auto key = parse_core_instance(item.name)) {
      cores.emplace_back(*key, clock);
    }
  }
  if (!average) return ReadingError("the counters have no _Total instance");
  return CpuClock{*average, ordered_values(std::move(cores))};
}

// Hands the query over only after one trial sample of both counters, so a counter that cannot be
// read shows up here and not in the first sample_disk_io.
ReadingResult<Pdh> open_disk_io(brivane_platform::PdhLibrary& library) {
  constexpr std::array<std::string_view, 2> kPaths = {kDiskReadBytesPath, kDiskWriteBytesPath};
  auto query = Pdh::open_query(library, kPaths);
  if (!query) return query;
  if (auto collected = query->collect(); !collected) return ReadingError(collected.error());
  // The values only prove that both counters read.
  for (std::size_t i = 0; i < 2; ++i) {
    if (auto value = query->raw_value(i); !value) return ReadingError(value.error());
  }
  return query;
}

ReadingResult<DiskCounters> sample_disk_io(Pdh& query) {
  if (auto collected = query.collect(); !collected) return ReadingError(collected.error());
  // Index 0 is read and 1 is written, matching the order of kPaths in open_disk_io.
  auto read = query.raw_value(0);
  if (!read) return ReadingError(read.error());
  auto written = query.raw_value(1);
  if (!written) return ReadingError(written.error());
  return DiskCounters{*read, *written};
}

// Opens a fresh query for each call and keeps nothing between calls. Any failure, of the memory
// status or of the counter, fails the whole reading.
ReadingResult<Memory> read_memory(brivane_platform::PdhLibrary& library, brivane_platform::MemoryStatusSource& memory) {
  auto status = memory.global_memory_status();
  if (!status) return ReadingError(fmt::format("GlobalMemoryStatusEx failed: {}", status.error().text));

  double usage = 0;
  {
    // The query lives only in this block and closes once the percentage has been copied out.
    constexpr std::array<std::string_view, 1> kPaths = {kPagingFileUsagePath};
    auto query = Pdh::open_query(library, kPaths);
    if (!query) return ReadingError(query.error());
    if (auto collected = query->collect(); !collected) return ReadingError(collected.error());
    auto value = query->formatted_value(0);
    if (!value) return ReadingError(value.error());
    usage = *value;
  }

  Memory out;
  out.total = status->total_phys;
  // The comparison keeps the unsigned subtraction from wrapping when more memory is reported
  // available than there is.
  out.used = status->total_phys > status->avail_phys ? status->total_phys - status->avail_phys : 0;
  // The commit limit beyond physical memory; a page file smaller than memory gives none.
  out.swap_total = status->total_page_file > status->total_phys ? status->total_page_file - status->total_phys : 0;

  // Limits the share to 0 to 100, so used swap cannot pass its total by more than rounding; with
  // 4000 bytes of swap, 25 gives 1000. A NaN passes through to the test below.
  double percentage = std::isnan(usage) ? usage : std::clamp(usage, 0.0, 100.0);
  double swap_used = static_cast<double>(out.swap_total) * (percentage / 100.0);
  if (std::isnan(swap_used)) {
    out.swap_used = 0;
  } else if (swap_used >= 18446744073709551616.0) {
    out.swap_used = std::numeric_limits<std::uint64_t>::max();
  } else {
    // Drops any fraction of a byte.
    out.swap_used = static_cast<std::uint64_t>(swap_used);
  }
  return out;
}

}  // namespace brivane_core::companion::readings

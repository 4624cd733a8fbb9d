#include "platform/linux/linux_pdh.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/ascii.h"
#include "platform/linux/gpu_counters.h"
#include "platform/linux/kernel_files.h"
#include "platform/linux/processor_files.h"
#include "platform/utf16.h"

namespace brivane_platform::linux_backend {
namespace {

enum class Counter { Utility, Frequency, Performance, DiskRead, DiskWrite, PagingUsage, GpuEngine, GpuMemory };

bool is_processor(Counter c) { return c == Counter::Utility || c == Counter::Frequency || c == Counter::Performance; }
bool is_gpu(Counter c) { return c == Counter::GpuEngine || c == Counter::GpuMemory; }

// "\Object(Instance)\Counter" to the counter it names, or the status PDH gives for the path.
std::expected<Counter, PdhStatus> parse_path(std::string_view path) {
  if (path.size() < 2 || path[0] != '\\') return std::unexpected(pdh::kCstatusBadCountername);
  std::size_t open = path.find('(');
  std::size_t close = path.find(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open || close + 1 >= path.size() ||
      path[close + 1] != '\\') {
    return std::unexpected(pdh::kCstatusBadCountername);
  }
  std::string_view object = path.substr(1, open - 1);
  std::string_view instance = path.substr(open + 1, close - open - 1);
  std::string_view counter = path.substr(close + 2);

  if (equals_ignoring_ascii_case(object, "Processor Information")) {
    if (instance != "*") return std::unexpected(pdh::kCstatusNoInstance);
    if (equals_ignoring_ascii_case(counter, "% Processor Utility")) return Counter::Utility;
    if (equals_ignoring_ascii_case(counter, "Processor Frequency")) return Counter::Frequency;
    if (equals_ignoring_ascii_case(counter, "% Processor Performance")) return Counter::Performance;
    return std::unexpected(pdh::kCstatusNoCounter);
  }
  if (equals_ignoring_ascii_case(object, "PhysicalDisk")) {
    if (instance != "_Total") return std::unexpected(pdh::kCstatusNoInstance);
    if (equals_ignoring_ascii_case(counter, "Disk Read Bytes/sec")) return Counter::DiskRead;
    if (equals_ignoring_ascii_case(counter, "Disk Write Bytes/sec")) return Counter::DiskWrite;
    return std::unexpected(pdh::kCstatusNoCounter);
  }
  if (equals_ignoring_ascii_case(object, "GPU Engine")) {
    if (instance != "*") return std::unexpected(pdh::kCstatusNoInstance);
    if (equals_ignoring_ascii_case(counter, "Utilization Percentage")) return Counter::GpuEngine;
    return std::unexpected(pdh::kCstatusNoCounter);
  }
  if (equals_ignoring_ascii_case(object, "GPU Adapter Memory")) {
    if (instance != "*") return std::unexpected(pdh::kCstatusNoInstance);
    if (equals_ignoring_ascii_case(counter, "Dedicated Usage")) return Counter::GpuMemory;
    return std::unexpected(pdh::kCstatusNoCounter);
  }
  if (equals_ignoring_ascii_case(object, "Paging File")) {
    if (instance != "_Total") return std::unexpected(pdh::kCstatusNoInstance);
    if (equals_ignoring_ascii_case(counter, "% Usage")) return Counter::PagingUsage;
    return std::unexpected(pdh::kCstatusNoCounter);
  }
  return std::unexpected(pdh::kCstatusNoObject);
}

// The physical disks' byte counters: whole disks backed by a device (not loop, RAM, zram or
// device-mapper disks, which would count the same bytes again or none; /sys/block lists no
// partitions), each from its own statistics (the numbers of its /proc/diskstats line). Which
// disks are physical is looked at again only when the list of disks changes.
class DiskFiles {
 public:
  explicit DiskFiles(const LinuxRoots& roots) : folder_(roots.sys / "block") {}

  struct Bytes {
    std::uint64_t read = 0;
    std::uint64_t written = 0;
  };

  std::optional<Bytes> read() {
    auto names = folder_.list();
    if (!names) return std::nullopt;
    bool same = names->size() == names_.size();
    for (std::size_t i = 0; same && i < names->size(); ++i) same = (*names)[i] == names_[i];
    if (!same) {
      names_.assign(names->begin(), names->end());
      disks_.clear();
      for (const auto& name : names_) {
        std::error_code error;
        if (std::filesystem::exists(folder_.path() / name / "device", error)) {
          disks_.emplace_back(folder_.path() / name / "stat", kAttributeLimit);
        }
      }
    }
    // read I/Os, merges, sectors, ticks; write I/Os, merges, sectors, ...
    constexpr std::uint64_t kSector = 512;  // the kernel counts 512-byte sectors whatever the disk
    Bytes bytes;
    for (auto& disk : disks_) {
      auto text = disk.read();
      if (!text) continue;  // a disk that went away since the listing
      std::string_view rest = *text;
      std::string_view fields[7];
      std::size_t count = 0;
      while (count < 7 && !(fields[count] = take_field(rest)).empty()) ++count;
      if (count < 7) continue;
      bytes.read += parse_u64(fields[2]).value_or(0) * kSector;
      bytes.written += parse_u64(fields[6]).value_or(0) * kSector;
    }
    return bytes;
  }

 private:
  KernelDirectory folder_;
  std::vector<std::string> names_;  // of the last listing
  std::vector<KernelFile> disks_;   // the physical ones' statistics
};

struct Swap {
  std::uint64_t total = 0;
  std::uint64_t used = 0;
};

// /proc/swaps: a heading, then one line per swap area with its size and use in KiB (the
// kernel escapes blanks in a file name, so the fields split at blanks).
std::optional<Swap> parse_swaps(std::string_view text) {
  Swap swap;
  take_line(text);
  while (!text.empty()) {
    std::string_view line = take_line(text);
    std::string_view fields[4];
    std::size_t count = 0;
    while (count < 4 && !(fields[count] = take_field(line)).empty()) ++count;
    if (count == 0) continue;
    auto size = count == 4 ? parse_u64(fields[2]) : std::nullopt;
    auto used = count == 4 ? parse_u64(fields[3]) : std::nullopt;
    if (!size || !used) return std::nullopt;
    swap.total += *size * 1024;
    swap.used += std::min(*used, *size) * 1024;
  }
  return swap;
}

// The swap areas for the paging-file counter, shared by the library's queries: the memory
// reading opens such a query for every sampling. /proc/swaps rather than /proc/meminfo:
// the kernel writes it for a fraction of the work, and the memory reading reads meminfo
// already.
class SwapFile {
 public:
  explicit SwapFile(const LinuxRoots& roots) : swaps_(roots.proc / "swaps") {}

  std::optional<Swap> read() {
    std::lock_guard lock(mutex_);
    auto text = swaps_.read();
    // A kernel built without swap has no such file: no swap at all.
    if (!text && text.error() == ENOENT) {
      seen_ = true;
      return Swap{};
    }
    if (!text) return std::nullopt;
    auto swap = parse_swaps(*text);
    if (swap) seen_ = true;
    return swap;
  }

  // Whether the counter's object is there: once the swap areas could be read it always is.
  bool available() {
    {
      std::lock_guard lock(mutex_);
      if (seen_) return true;
    }
    return read().has_value();
  }

 private:
  std::mutex mutex_;
  KernelFile swaps_;
  bool seen_ = false;
};

struct Snapshot {
  std::chrono::steady_clock::time_point at;
  // The processors listed, ascending; with their times in a query with the utility counter.
  std::optional<std::vector<unsigned>> processors;
  std::optional<ProcessorTimes> times;
  std::vector<std::optional<Frequency>> frequencies;  // by position in `processors`
  std::optional<DiskFiles::Bytes> disks;
  std::optional<Swap> swap;
};

std::u16string ascii_utf16(std::string_view text) { return std::u16string(text.begin(), text.end()); }

std::u16string core_name(unsigned number) {
  char text[32];
  auto end = fmt::format_to(text, "{},{}", number / 64, number % 64);
  return ascii_utf16(std::string_view(text, end));
}
std::u16string group_total_name(unsigned group) {
  char text[32];
  auto end = fmt::format_to(text, "{},_Total", group);
  return ascii_utf16(std::string_view(text, end));
}

double busy_percent(const CpuTimes& before, const CpuTimes& after) {
  if (after.total <= before.total) return 0;
  double busy = after.busy >= before.busy ? static_cast<double>(after.busy - before.busy) : 0.0;
  return 100.0 * busy / static_cast<double>(after.total - before.total);
}

const CpuTimes* times_of(const ProcessorTimes& times, unsigned number) {
  auto found = std::lower_bound(times.cpus.begin(), times.cpus.end(), number,
                                [](const auto& entry, unsigned wanted) { return entry.first < wanted; });
  return found != times.cpus.end() && found->first == number ? &found->second : nullptr;
}

// What the queries of one library share. The memory reading opens a query for every
// sampling, so opening one copies nothing.
struct Library {
  Library(LinuxRoots roots, GpuCounterOptions gpu) : roots(std::move(roots)), gpu(std::move(gpu)), swap(this->roots) {}
  const LinuxRoots roots;
  const GpuCounterOptions gpu;
  SwapFile swap;
};

class LinuxQuery final : public PdhQuery {
 public:
  explicit LinuxQuery(std::shared_ptr<Library> library) : library_(std::move(library)) {}

  PdhStatus add_english_counter(std::u16string_view path, PdhCounter& counter) override {
    auto parsed = parse_path(utf8_from_utf16(path));
    if (!parsed) return parsed.error();
    // The object must be there to add its counters, as with PDH.
    if (is_processor(*parsed) && !read_times()) return pdh::kCstatusNoObject;
    if ((*parsed == Counter::DiskRead || *parsed == Counter::DiskWrite) && !disks().read()) {
      return pdh::kCstatusNoObject;
    }
    if (*parsed == Counter::PagingUsage && !library_->swap.available()) return pdh::kCstatusNoObject;
    if (is_gpu(*parsed)) {
      if (!gpu_) gpu_ = std::make_unique<GpuCounters>(library_->roots, library_->gpu);
      if (!gpu_->available()) return pdh::kCstatusNoObject;
    }
    if (*parsed == Counter::Frequency || *parsed == Counter::Performance) {
      auto times = read_times();
      if (!times) return pdh::kCstatusNoCounter;
      std::vector<unsigned> numbers;
      for (const auto& [number, cpu] : times->cpus) numbers.push_back(number);
      auto found = frequencies().read(numbers);
      if (std::none_of(found.begin(), found.end(), [](const auto& f) { return f.has_value(); })) {
        return pdh::kCstatusNoCounter;
      }
    }
    counter = counters_.size();
    counters_.push_back(*parsed);
    return pdh::kSuccess;
  }

  PdhStatus collect_query_data() override {
    if (counters_.empty()) return pdh::kNoData;
    Snapshot snapshot;
    snapshot.at = std::chrono::steady_clock::now();
    bool utility = false, frequencies_wanted = false, disks_wanted = false, swap_wanted = false;
    for (Counter c : counters_) {
      utility |= c == Counter::Utility;
      frequencies_wanted |= c == Counter::Frequency || c == Counter::Performance;
      disks_wanted |= c == Counter::DiskRead || c == Counter::DiskWrite;
      swap_wanted |= c == Counter::PagingUsage;
    }
    if (utility) {
      snapshot.times = read_times();
      if (snapshot.times) {
        snapshot.processors.emplace();
        for (const auto& [number, cpu] : snapshot.times->cpus) snapshot.processors->push_back(number);
      }
    } else if (frequencies_wanted) {
      // /proc/stat lists the online processors; the kernel's list of them is far cheaper to
      // read than the whole table.
      snapshot.processors = read_online();
      if (!snapshot.processors) {
        if (auto times = read_times()) {
          snapshot.processors.emplace();
          for (const auto& [number, cpu] : times->cpus) snapshot.processors->push_back(number);
        }
      }
    }
    if (frequencies_wanted && snapshot.processors) snapshot.frequencies = frequencies().read(*snapshot.processors);
    if (disks_wanted) snapshot.disks = disks().read();
    if (swap_wanted) snapshot.swap = library_->swap.read();
    if (gpu_) gpu_->collect();
    previous_ = std::move(current_);
    current_ = std::move(snapshot);
    prepared_.reset();
    return pdh::kSuccess;
  }

  PdhStatus get_raw_counter_value(PdhCounter handle, PdhRawCounter& value) override {
    if (handle >= counters_.size()) return pdh::kInvalidHandle;
    Counter c = counters_[handle];
    if (is_processor(c) || is_gpu(c)) return pdh::kInvalidArgument;  // a wildcard counter has no single value
    value = PdhRawCounter{};
    if (!current_) {
      value.cstatus = pdh::kCstatusInvalidData;
      return pdh::kSuccess;
    }
    if (c == Counter::PagingUsage) {
      if (!current_->swap) return pdh::kCstatusNoObject;
      value.first_value = static_cast<std::int64_t>(current_->swap->used);
      value.second_value = static_cast<std::int64_t>(current_->swap->total);
      return pdh::kSuccess;
    }
    if (!current_->disks) return pdh::kCstatusNoObject;
    value.first_value =
        static_cast<std::int64_t>(c == Counter::DiskRead ? current_->disks->read : current_->disks->written);
    return pdh::kSuccess;
  }

  PdhStatus get_formatted_counter_value(PdhCounter handle, std::uint32_t format, PdhFormattedValue& value) override {
    if (handle >= counters_.size()) return pdh::kInvalidHandle;
    Counter c = counters_[handle];
    if (is_processor(c) || is_gpu(c)) return pdh::kInvalidArgument;
    auto single = single_value(c);
    if (!single) return single.error();
    value = *single;
    return pdh::kSuccess;
  }

  PdhStatus get_formatted_counter_array(PdhCounter handle, std::uint32_t format, std::uint32_t& item_count,
                                        std::span<PdhArrayItem> items) override {
    if (handle >= counters_.size()) return pdh::kInvalidHandle;
    Counter c = counters_[handle];
    // Callers ask for the size and then for the items: the items of the first call serve the
    // second when nothing was collected in between.
    if (!prepared_ || prepared_->handle != handle || prepared_->format != format) {
      std::vector<PdhArrayItem> all;
      if (is_processor(c)) {
        if (!current_ || !current_->processors) return current_ ? pdh::kCstatusNoObject : pdh::kCstatusInvalidData;
        all = processor_items(c, (format & pdh::kFmtNoCap100) == 0);
      } else if (is_gpu(c)) {
        if (!current_) return pdh::kCstatusInvalidData;
        all = c == Counter::GpuEngine ? gpu_->engine_utilization() : gpu_->dedicated_usage();
      } else {
        auto single = single_value(c);
        if (!single) return single.error();
        all.push_back(PdhArrayItem{u"_Total", single->cstatus, single->value});
      }
      prepared_ = Prepared{handle, format, std::move(all)};
    }
    std::vector<PdhArrayItem>& all = prepared_->items;
    item_count = static_cast<std::uint32_t>(all.size());
    if (items.empty()) return all.empty() ? pdh::kSuccess : pdh::kMoreData;
    if (all.size() > items.size()) return pdh::kMoreData;
    std::move(all.begin(), all.end(), items.begin());
    prepared_.reset();
    return pdh::kSuccess;
  }

 private:
  struct Prepared {
    PdhCounter handle;
    std::uint32_t format;
    std::vector<PdhArrayItem> items;
  };

  std::optional<ProcessorTimes> read_times() {
    if (!stat_) stat_.emplace(library_->roots.proc / "stat");
    auto text = stat_->read();
    if (!text) return std::nullopt;
    return parse_processor_times(*text);
  }

  std::optional<std::vector<unsigned>> read_online() {
    if (!online_) online_.emplace(library_->roots.sys / "devices/system/cpu/online", kAttributeLimit);
    auto text = online_->attribute();
    if (!text) return std::nullopt;
    return parse_processor_list(*text);
  }

  FrequencyFiles& frequencies() {
    if (!frequencies_) frequencies_.emplace(library_->roots);
    return *frequencies_;
  }
  DiskFiles& disks() {
    if (!disks_) disks_.emplace(library_->roots);
    return *disks_;
  }

  // Instance names by processor number, made once.
  const std::u16string& core_name_of(unsigned number) const {
    if (number >= core_names_.size()) core_names_.resize(number + 1);
    if (core_names_[number].empty()) core_names_[number] = core_name(number);
    return core_names_[number];
  }
  const std::u16string& group_name_of(unsigned group) const {
    if (group >= group_names_.size()) group_names_.resize(group + 1);
    if (group_names_[group].empty()) group_names_[group] = group_total_name(group);
    return group_names_[group];
  }

  // The value of a counter with the one instance "_Total".
  std::expected<PdhFormattedValue, PdhStatus> single_value(Counter c) const {
    if (!current_) return PdhFormattedValue{pdh::kCstatusInvalidData, 0};
    if (c == Counter::PagingUsage) {
      if (!current_->swap) return std::unexpected(pdh::kCstatusNoObject);
      const Swap& swap = *current_->swap;
      double percent = swap.total == 0 ? 0.0 : 100.0 * static_cast<double>(swap.used) / static_cast<double>(swap.total);
      return PdhFormattedValue{pdh::kSuccess, percent};
    }
    // Byte rates need two collections.
    if (!current_->disks) return std::unexpected(pdh::kCstatusNoObject);
    if (!previous_ || !previous_->disks) return PdhFormattedValue{pdh::kCstatusInvalidData, 0};
    double seconds = std::chrono::duration<double>(current_->at - previous_->at).count();
    std::uint64_t before = c == Counter::DiskRead ? previous_->disks->read : previous_->disks->written;
    std::uint64_t after = c == Counter::DiskRead ? current_->disks->read : current_->disks->written;
    double rate = seconds > 0 && after >= before ? static_cast<double>(after - before) / seconds : 0.0;
    return PdhFormattedValue{pdh::kSuccess, rate};
  }

  std::vector<PdhArrayItem> processor_items(Counter c, bool cap100) const {
    const std::vector<unsigned>& numbers = *current_->processors;
    std::vector<PdhArrayItem> items;
    items.reserve(numbers.size() + numbers.size() / 64 + 2);
    // Processor groups of 64: the numbers are ascending, so each group is one run of them.
    std::vector<std::pair<std::size_t, std::size_t>> groups;  // [begin, end) positions
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      if (groups.empty() || numbers[groups.back().first] / 64 != numbers[i] / 64) groups.emplace_back(i, i);
      groups.back().second = i + 1;
    }

    auto cap = [&](double v) { return cap100 ? std::min(v, 100.0) : v; };
    if (c == Counter::Utility) {
      const ProcessorTimes& now = *current_->times;
      const ProcessorTimes* before = previous_ && previous_->times ? &*previous_->times : nullptr;
      auto utility = [&](const CpuTimes* old, const CpuTimes& times) {
        if (old == nullptr) return PdhArrayItem{{}, pdh::kCstatusInvalidData, 0};
        return PdhArrayItem{{}, pdh::kSuccess, cap(busy_percent(*old, times))};
      };
      for (const auto& [number, times] : now.cpus) {
        items.push_back(utility(before ? times_of(*before, number) : nullptr, times));
        items.back().name = core_name_of(number);
      }
      for (const auto& [begin, end] : groups) {
        CpuTimes sum_now, sum_before;
        bool complete = before != nullptr;
        for (std::size_t i = begin; i < end; ++i) {
          const CpuTimes& times = now.cpus[i].second;
          sum_now.busy += times.busy;
          sum_now.total += times.total;
          if (!before) continue;
          const CpuTimes* old = times_of(*before, now.cpus[i].first);
          if (old == nullptr) {
            complete = false;
            continue;
          }
          sum_before.busy += old->busy;
          sum_before.total += old->total;
        }
        items.push_back(utility(complete ? &sum_before : nullptr, sum_now));
        items.back().name = group_name_of(numbers[begin] / 64);
      }
      items.push_back(utility(before ? &before->all : nullptr, now.all));
      items.back().name = u"_Total";
      return items;
    }

    // Frequency: the nominal MHz; performance: the current frequency in percent of it.
    const auto& frequencies = current_->frequencies;
    auto item = [&](const std::u16string& name, double base, double current) {
      double value = c == Counter::Frequency ? base : (base > 0 ? cap(100.0 * current / base) : 0.0);
      items.push_back(PdhArrayItem{name, pdh::kSuccess, value});
    };
    double base_sum = 0, current_sum = 0;
    std::size_t count = 0;
    for (const auto& [begin, end] : groups) {
      double group_base = 0, group_current = 0;
      std::size_t group_count = 0;
      for (std::size_t i = begin; i < end; ++i) {
        if (i >= frequencies.size() || !frequencies[i]) continue;
        item(core_name_of(numbers[i]), frequencies[i]->base_mhz, frequencies[i]->current_mhz);
        group_base += frequencies[i]->base_mhz;
        group_current += frequencies[i]->current_mhz;
        ++group_count;
      }
      if (group_count == 0) continue;
      item(group_name_of(numbers[begin] / 64), group_base / group_count, group_current / group_count);
      base_sum += group_base;
      current_sum += group_current;
      count += group_count;
    }
    static const std::u16string kTotal = u"_Total";
    if (count > 0) item(kTotal, base_sum / count, current_sum / count);
    return items;
  }

  std::shared_ptr<Library> library_;
  std::optional<KernelFile> stat_;    // while a processor counter is in the query
  std::optional<KernelFile> online_;  // ... read for the frequency counters
  mutable std::vector<std::u16string> core_names_;
  mutable std::vector<std::u16string> group_names_;
  std::optional<FrequencyFiles> frequencies_;  // while a frequency counter is in the query
  std::optional<DiskFiles> disks_;             // while a disk counter is in the query
  std::unique_ptr<GpuCounters> gpu_;           // while a graphics counter is in the query
  std::vector<Counter> counters_;
  std::optional<Snapshot> previous_;
  std::optional<Snapshot> current_;
  std::optional<Prepared> prepared_;
};

class LinuxPdh final : public PdhLibrary {
 public:
  LinuxPdh(LinuxRoots roots, GpuCounterOptions gpu)
      : library_(std::make_shared<Library>(std::move(roots), std::move(gpu))) {}
  PdhStatus open_query(std::unique_ptr<PdhQuery>& query) override {
    query = std::make_unique<LinuxQuery>(library_);
    return pdh::kSuccess;
  }

 private:
  std::shared_ptr<Library> library_;
};

}  // namespace

std::shared_ptr<PdhLibrary> make_linux_pdh(LinuxRoots roots, GpuCounterOptions gpu) {
  return std::make_shared<LinuxPdh>(std::move(roots), std::move(gpu));
}

}  // namespace brivane_platform::linux_backend

namespace brivane_platform {
std::shared_ptr<PdhLibrary> system_pdh() { return linux_backend::make_linux_pdh({}); }
}  // namespace brivane_platform

#include "platform/linux/linux_pdh.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/gpu_counters.h"
#include "platform/linux/kernel_files.h"
#include "platform/utf16.h"

namespace brivane_platform::linux_backend {
namespace {

enum class Counter { Utility, Frequency, Performance, DiskRead, DiskWrite, PagingUsage, GpuEngine, GpuMemory };

bool is_processor(Counter c) { return c == Counter::Utility || c == Counter::Frequency || c == Counter::Performance; }
bool is_gpu(Counter c) { return c == Counter::GpuEngine || c == Counter::GpuMemory; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// "\Object(Instance)\Counter" to the counter it names, or the status PDH gives for the path.
std::expected<Counter, PdhStatus> parse_path(std::string_view path) {
  if (path.size() < 2 || path[0] != '\\') return std::unexpected(pdh::kCstatusBadCountername);
  std::size_t open = path.find('(');
  std::size_t close = path.find(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open ||
      close + 1 >= path.size() || path[close + 1] != '\\') {
    return std::unexpected(pdh::kCstatusBadCountername);
  }
  std::string_view object = path.substr(1, open - 1);
  std::string_view instance = path.substr(open + 1, close - open - 1);
  std::string_view counter = path.substr(close + 2);

  if (equal_ignoring_case(object, "Processor Information")) {
    if (instance != "*") return std::unexpected(pdh::kCstatusNoInstance);
    if (equal_ignoring_case(counter, "% Processor Utility")) return Counter::Utility;
    if (equal_ignoring_case(counter, "Processor Frequency")) return Counter::Frequency;
    if (equal_ignoring_case(counter, "% Processor Performance")) return Counter::Performance;
    return std::unexpected(pdh::kCstatusNoCounter);
  }
  if (equal_ignoring_case(object, "PhysicalDisk")) {
    if (instance != "_Total") return std::unexpected(pdh::kCstatusNoInstance);
    if (equal_ignoring_case(counter, "Disk Read Bytes/sec")) return Counter::DiskRead;
    if (equal_ignoring_case(counter, "Disk Write Bytes/sec")) return Counter::DiskWrite;
    return std::unexpected(pdh::kCstatusNoCounter);
  }
  if (equal_ignoring_case(object, "GPU Engine")) {
    if (instance != "*") return std::unexpected(pdh::kCstatusNoInstance);
    if (equal_ignoring_case(counter, "Utilization Percentage")) return Counter::GpuEngine;
    return std::unexpected(pdh::kCstatusNoCounter);
  }
  if (equal_ignoring_case(object, "GPU Adapter Memory")) {
    if (instance != "*") return std::unexpected(pdh::kCstatusNoInstance);
    if (equal_ignoring_case(counter, "Dedicated Usage")) return Counter::GpuMemory;
    return std::unexpected(pdh::kCstatusNoCounter);
  }
  if (equal_ignoring_case(object, "Paging File")) {
    if (instance != "_Total") return std::unexpected(pdh::kCstatusNoInstance);
    if (equal_ignoring_case(counter, "% Usage")) return Counter::PagingUsage;
    return std::unexpected(pdh::kCstatusNoCounter);
  }
  return std::unexpected(pdh::kCstatusNoObject);
}

struct CpuTimes {
  std::uint64_t busy = 0;
  std::uint64_t total = 0;
};

struct ProcessorTimes {
  CpuTimes all;
  std::map<unsigned, CpuTimes> cpus;  // by logical processor number
};

// The "cpu" and "cpuN" lines of /proc/stat.
std::optional<ProcessorTimes> read_processor_times(const LinuxRoots& roots) {
  auto text = read_kernel_file(roots.proc / "stat");
  if (!text) return std::nullopt;
  ProcessorTimes times;
  bool found = false;
  for (std::string_view line : lines_of(*text)) {
    if (!line.starts_with("cpu")) continue;
    auto fields = fields_of(line);
    if (fields.size() < 5) continue;
    // user nice system idle iowait irq softirq steal (guest time is already in user and nice).
    std::uint64_t values[8] = {};
    for (std::size_t i = 0; i < 8 && i + 1 < fields.size(); ++i) values[i] = parse_u64(fields[i + 1]).value_or(0);
    CpuTimes cpu;
    std::uint64_t idle = values[3] + values[4];
    cpu.busy = values[0] + values[1] + values[2] + values[5] + values[6] + values[7];
    cpu.total = cpu.busy + idle;
    std::string_view name = fields[0];
    if (name == "cpu") {
      times.all = cpu;
      found = true;
    } else if (auto number = parse_u64(name.substr(3))) {
      times.cpus[static_cast<unsigned>(*number)] = cpu;
    }
  }
  if (!found) return std::nullopt;
  return times;
}

struct Frequency {
  double base_mhz = 0;
  double current_mhz = 0;
};

std::optional<double> parse_double(std::string_view text) {
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || text.empty()) return std::nullopt;
  return value;
}

// "cpu MHz" of each processor block of /proc/cpuinfo.
std::map<unsigned, double> cpuinfo_mhz(const LinuxRoots& roots) {
  std::map<unsigned, double> mhz;
  auto text = read_kernel_file(roots.proc / "cpuinfo");
  if (!text) return mhz;
  std::optional<unsigned> processor;
  for (std::string_view line : lines_of(*text)) {
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    auto fields = fields_of(line.substr(0, colon));
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    if (fields.size() == 1 && fields[0] == "processor") {
      if (auto number = parse_u64(value)) processor = static_cast<unsigned>(*number);
    } else if (fields.size() == 2 && fields[0] == "cpu" && fields[1] == "MHz" && processor) {
      if (auto parsed = parse_double(value)) mhz[*processor] = *parsed;
    }
  }
  return mhz;
}

// Each listed processor's nominal and current frequency: cpufreq where the kernel has it
// (kHz), else /proc/cpuinfo's current MHz taken as both.
std::map<unsigned, Frequency> read_frequencies(const LinuxRoots& roots, const ProcessorTimes& processors) {
  std::map<unsigned, Frequency> out;
  std::optional<std::map<unsigned, double>> fallback;
  for (const auto& [number, times] : processors.cpus) {
    auto cpufreq = roots.sys / "devices/system/cpu" / ("cpu" + std::to_string(number)) / "cpufreq";
    auto current = read_u64_attribute(cpufreq / "scaling_cur_freq");
    if (!current) current = read_u64_attribute(cpufreq / "cpuinfo_cur_freq");
    auto base = read_u64_attribute(cpufreq / "base_frequency");
    if (!base) base = read_u64_attribute(cpufreq / "cpuinfo_max_freq");
    if (current && base && *base > 0) {
      out[number] = Frequency{static_cast<double>(*base) / 1000.0, static_cast<double>(*current) / 1000.0};
      continue;
    }
    if (!fallback) fallback = cpuinfo_mhz(roots);
    if (auto mhz = fallback->find(number); mhz != fallback->end() && mhz->second > 0) {
      out[number] = Frequency{mhz->second, mhz->second};
    }
  }
  return out;
}

struct DiskBytes {
  std::uint64_t read = 0;
  std::uint64_t written = 0;
};

// The physical disks of /proc/diskstats: whole disks backed by a device (not partitions,
// loop, RAM, zram or device-mapper disks, which would count the same bytes again or none).
std::optional<DiskBytes> read_disk_bytes(const LinuxRoots& roots) {
  auto text = read_kernel_file(roots.proc / "diskstats");
  if (!text) return std::nullopt;
  constexpr std::uint64_t kSector = 512;  // diskstats counts 512-byte sectors whatever the disk
  DiskBytes bytes;
  for (std::string_view line : lines_of(*text)) {
    auto fields = fields_of(line);
    if (fields.size() < 10) continue;
    std::string name(fields[2]);
    if (name.find('/') != std::string::npos) continue;
    std::error_code error;
    if (!std::filesystem::exists(roots.sys / "block" / name / "device", error)) continue;
    bytes.read += parse_u64(fields[5]).value_or(0) * kSector;
    bytes.written += parse_u64(fields[9]).value_or(0) * kSector;
  }
  return bytes;
}

struct Swap {
  std::uint64_t total = 0;
  std::uint64_t used = 0;
};

std::optional<Swap> read_swap(const LinuxRoots& roots) {
  auto text = read_kernel_file(roots.proc / "meminfo");
  if (!text) return std::nullopt;
  auto total = meminfo_value(*text, "SwapTotal");
  auto free = meminfo_value(*text, "SwapFree");
  if (!total || !free) return std::nullopt;
  return Swap{*total, *total > *free ? *total - *free : 0};
}

struct Snapshot {
  std::chrono::steady_clock::time_point at;
  std::optional<ProcessorTimes> processors;
  std::map<unsigned, Frequency> frequencies;
  std::optional<DiskBytes> disks;
  std::optional<Swap> swap;
};

std::u16string core_name(unsigned number) {
  return utf16_from_utf8(std::to_string(number / 64) + "," + std::to_string(number % 64));
}
std::u16string group_total_name(unsigned group) { return utf16_from_utf8(std::to_string(group) + ",_Total"); }

double busy_percent(const CpuTimes& before, const CpuTimes& after) {
  if (after.total <= before.total) return 0;
  double busy = after.busy >= before.busy ? static_cast<double>(after.busy - before.busy) : 0.0;
  return 100.0 * busy / static_cast<double>(after.total - before.total);
}

class LinuxQuery final : public PdhQuery {
 public:
  LinuxQuery(LinuxRoots roots, GpuCounterOptions gpu) : roots_(std::move(roots)), gpu_options_(std::move(gpu)) {}

  PdhStatus add_english_counter(std::u16string_view path, PdhCounter& counter) override {
    auto parsed = parse_path(utf8_from_utf16(path));
    if (!parsed) return parsed.error();
    // The object must be there to add its counters, as with PDH.
    if (is_processor(*parsed) && !read_processor_times(roots_)) return pdh::kCstatusNoObject;
    if ((*parsed == Counter::DiskRead || *parsed == Counter::DiskWrite) && !read_disk_bytes(roots_)) {
      return pdh::kCstatusNoObject;
    }
    if (*parsed == Counter::PagingUsage && !read_swap(roots_)) return pdh::kCstatusNoObject;
    if (is_gpu(*parsed)) {
      if (!gpu_) gpu_ = std::make_unique<GpuCounters>(roots_, gpu_options_);
      if (!gpu_->available()) return pdh::kCstatusNoObject;
    }
    if (*parsed == Counter::Frequency || *parsed == Counter::Performance) {
      auto processors = read_processor_times(roots_);
      if (!processors || read_frequencies(roots_, *processors).empty()) return pdh::kCstatusNoCounter;
    }
    counter = counters_.size();
    counters_.push_back(*parsed);
    return pdh::kSuccess;
  }

  PdhStatus collect_query_data() override {
    if (counters_.empty()) return pdh::kNoData;
    Snapshot snapshot;
    snapshot.at = std::chrono::steady_clock::now();
    bool processors = false, frequencies = false, disks = false, swap = false;
    for (Counter c : counters_) {
      processors |= is_processor(c);
      frequencies |= c == Counter::Frequency || c == Counter::Performance;
      disks |= c == Counter::DiskRead || c == Counter::DiskWrite;
      swap |= c == Counter::PagingUsage;
    }
    if (processors) snapshot.processors = read_processor_times(roots_);
    if (frequencies && snapshot.processors) snapshot.frequencies = read_frequencies(roots_, *snapshot.processors);
    if (disks) snapshot.disks = read_disk_bytes(roots_);
    if (swap) snapshot.swap = read_swap(roots_);
    if (gpu_) gpu_->collect();
    previous_ = std::move(current_);
    current_ = std::move(snapshot);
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
    item_count = static_cast<std::uint32_t>(all.size());
    if (items.empty()) return all.empty() ? pdh::kSuccess : pdh::kMoreData;
    if (all.size() > items.size()) return pdh::kMoreData;
    std::move(all.begin(), all.end(), items.begin());
    return pdh::kSuccess;
  }

 private:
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
    const ProcessorTimes& now = *current_->processors;
    std::vector<PdhArrayItem> items;
    std::map<unsigned, std::vector<unsigned>> groups;
    for (const auto& [number, times] : now.cpus) groups[number / 64].push_back(number);

    auto cap = [&](double v) { return cap100 ? std::min(v, 100.0) : v; };
    if (c == Counter::Utility) {
      const ProcessorTimes* before = previous_ && previous_->processors ? &*previous_->processors : nullptr;
      auto utility = [&](const CpuTimes* old, const CpuTimes& times) {
        if (old == nullptr) return PdhArrayItem{{}, pdh::kCstatusInvalidData, 0};
        return PdhArrayItem{{}, pdh::kSuccess, cap(busy_percent(*old, times))};
      };
      for (const auto& [number, times] : now.cpus) {
        const CpuTimes* old = nullptr;
        if (before) {
          auto found = before->cpus.find(number);
          if (found != before->cpus.end()) old = &found->second;
        }
        items.push_back(utility(old, times));
        items.back().name = core_name(number);
      }
      for (const auto& [group, numbers] : groups) {
        CpuTimes sum_now, sum_before;
        bool complete = before != nullptr;
        for (unsigned number : numbers) {
          sum_now.busy += now.cpus.at(number).busy;
          sum_now.total += now.cpus.at(number).total;
          if (!before) continue;
          auto found = before->cpus.find(number);
          if (found == before->cpus.end()) {
            complete = false;
            continue;
          }
          sum_before.busy += found->second.busy;
          sum_before.total += found->second.total;
        }
        items.push_back(utility(complete ? &sum_before : nullptr, sum_now));
        items.back().name = group_total_name(group);
      }
      items.push_back(utility(before ? &before->all : nullptr, now.all));
      items.back().name = u"_Total";
      return items;
    }

    // Frequency: the nominal MHz; performance: the current frequency in percent of it.
    const auto& frequencies = current_->frequencies;
    auto item = [&](std::u16string name, double base, double current) {
      double value = c == Counter::Frequency ? base : (base > 0 ? cap(100.0 * current / base) : 0.0);
      items.push_back(PdhArrayItem{std::move(name), pdh::kSuccess, value});
    };
    double base_sum = 0, current_sum = 0;
    std::size_t count = 0;
    for (const auto& [group, numbers] : groups) {
      double group_base = 0, group_current = 0;
      std::size_t group_count = 0;
      for (unsigned number : numbers) {
        auto found = frequencies.find(number);
        if (found == frequencies.end()) continue;
        item(core_name(number), found->second.base_mhz, found->second.current_mhz);
        group_base += found->second.base_mhz;
        group_current += found->second.current_mhz;
        ++group_count;
      }
      if (group_count == 0) continue;
      item(group_total_name(group), group_base / group_count, group_current / group_count);
      base_sum += group_base;
      current_sum += group_current;
      count += group_count;
    }
    if (count > 0) item(u"_Total", base_sum / count, current_sum / count);
    return items;
  }

  LinuxRoots roots_;
  GpuCounterOptions gpu_options_;
  std::unique_ptr<GpuCounters> gpu_;  // while a graphics counter is in the query
  std::vector<Counter> counters_;
  std::optional<Snapshot> previous_;
  std::optional<Snapshot> current_;
};

class LinuxPdh final : public PdhLibrary {
 public:
  LinuxPdh(LinuxRoots roots, GpuCounterOptions gpu) : roots_(std::move(roots)), gpu_(std::move(gpu)) {}
  PdhStatus open_query(std::unique_ptr<PdhQuery>& query) override {
    query = std::make_unique<LinuxQuery>(roots_, gpu_);
    return pdh::kSuccess;
  }

 private:
  LinuxRoots roots_;
  GpuCounterOptions gpu_;
};

}  // namespace

std::shared_ptr<PdhLibrary> make_linux_pdh(LinuxRoots roots, GpuCounterOptions gpu) {
  return std::make_shared<LinuxPdh>(std::move(roots), std::move(gpu));
}

}  // namespace brivane_platform

namespace brivane_platform {
std::shared_ptr<PdhLibrary> system_pdh() { return linux_backend::make_linux_pdh({}); }
}  // namespace brivane_platform

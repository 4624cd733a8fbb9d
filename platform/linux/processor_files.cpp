/*
 * Turns the kernel's texts about processors into busy times, processor lists and frequencies. The
 * parsers keep no state. FrequencyFiles keeps, from one read to the next, the cpufreq files that
 * could be read for each processor, and falls back to a parsed cpuinfo where they give no usable
 * pair of values. Its read() matches the kept processors with the requested ones in a single
 * forward pass, so the request should be ascending and without repeats.
 */
#include "platform/linux/processor_files.h"

#include <algorithm>
#include <charconv>
#include <string>

namespace brivane_platform::linux_backend {
namespace {

// Processor numbers stay far below this; a number beyond it is not a processor's, and would
// otherwise be cut to another processor's number or size a table after it.
constexpr std::uint64_t kMostProcessors = 1 << 16;

// The bound is checked on 64 bits before the cast, which would turn 4294967297 into 1.
std::optional<unsigned> processor_number(std::string_view text) {
  auto number = parse_u64(text);
  if (!number || *number >= kMostProcessors) return std::nullopt;
  return static_cast<unsigned>(*number);
}

// Text after the number is ignored, so "2400.000 x" gives 2400; a text that does not start with a
// number gives none.
std::optional<double> parse_double(std::string_view text) {
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || text.empty()) return std::nullopt;
  return value;
}

// Sorted by number with one entry per number, the last one listed winning.
template <typename T>
void keep_last_per_number(std::vector<std::pair<unsigned, T>>& entries) {
  auto ascending = [](const auto& a, const auto& b) { return a.first < b.first; };
  // Strictly ascending entries need no work. Equal neighbours count as out of order, so repeats do
  // not slip through.
  if (std::adjacent_find(entries.begin(), entries.end(),
                         [](const auto& a, const auto& b) { return a.first >= b.first; }) == entries.end()) {
    return;
  }
  // Stability keeps equal numbers in the order listed, so the later one overwrites the earlier
  // below: (1,a) (0,b) (1,c) becomes (0,b) (1,c).
  std::stable_sort(entries.begin(), entries.end(), ascending);
  std::vector<std::pair<unsigned, T>> unique;
  for (auto& entry : entries) {
    if (!unique.empty() && unique.back().first == entry.first) {
      unique.back() = std::move(entry);
    } else {
      unique.push_back(std::move(entry));
    }
  }
  entries = std::move(unique);
}

}  // namespace

// None when the text lacks the line for all processors together, even if single processors are
// listed.
std::optional<ProcessorTimes> parse_processor_times(std::string_view text) {
  ProcessorTimes times;
  bool found = false;
  while (!text.empty()) {
    std::string_view line = take_line(text);
    if (!line.starts_with("cpu")) continue;
    std::string_view name = take_field(line);
    // user nice system idle iowait irq softirq steal (guest time is already in user and nice).
    std::uint64_t values[8] = {};
    std::size_t count = 0;
    for (; count < 8; ++count) {
      std::string_view field = take_field(line);
      if (field.empty()) break;
      // A field that is no number counts as 0, and so do fields missing at the end of the line.
      values[count] = parse_u64(field).value_or(0);
    }
    // Without the fourth field there is no idle time, and the line is skipped.
    if (count < 4) continue;
    CpuTimes cpu;
    // Waiting for I/O counts as idle. "cpu0 100 0 50 800 50 0 0 0" gives busy 150 and total 1000.
    std::uint64_t idle = values[3] + values[4];
    cpu.busy = values[0] + values[1] + values[2] + values[5] + values[6] + values[7];
    cpu.total = cpu.busy + idle;
    // The bare "cpu" is the sum of all; "cpu12" is processor 12, and a name with no valid number
    // after "cpu" is dropped.
    if (name == "cpu") {
      times.all = cpu;
      found = true;
    } else if (auto number = processor_number(name.substr(3))) {
      times.cpus.emplace_back(*number, cpu);
    }
  }
  if (!found) return std::nullopt;
  keep_last_per_number(times.cpus);
  return times;
}

std::optional<std::vector<unsigned>> parse_processor_list(std::string_view text) {
  std::vector<unsigned> numbers;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  while (!text.empty()) {
    std::size_t comma = text.find(',');
    std::string_view range = text.substr(0, comma);
    // Moves past the comma first, so a closing comma simply ends the list, while an empty range
    // between two commas is refused below.
    text.remove_prefix(comma == std::string_view::npos ? text.size() : comma + 1);
    std::size_t dash = range.find('-');
    auto first = parse_u64(range.substr(0, dash));
    auto last = dash == std::string_view::npos ? first : parse_u64(range.substr(dash + 1));
    // Bounding the last number, with the first no greater, also bounds the loop below.
    if (!first || !last || *last < *first || *last >= kMostProcessors) return std::nullopt;
    for (std::uint64_t number = *first; number <= *last; ++number) numbers.push_back(static_cast<unsigned>(number));
  }
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  return numbers;
}

// Goes through the text line by line, remembering the latest "processor" number, to which a
// following "cpu MHz" line belongs. A number listed twice keeps its last frequency.
CpuinfoFrequencies parse_cpuinfo_frequencies(std::string_view text) {
  CpuinfoFrequencies out;
  std::optional<unsigned> processor;
  while (!text.empty()) {
    std::string_view line = take_line(text);
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view key = line.substr(0, colon);
    std::string_view first = take_field(key);
    std::string_view second = take_field(key);
    bool more = !take_field(key).empty();
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    if (first == "processor" && second.empty()) {
      // A number that does not read clears the current processor, so its frequency is not given to
      // the previous one.
      processor = processor_number(value);
    } else if (first == "cpu" && second == "MHz" && !more && processor) {
      if (auto parsed = parse_double(value)) out.mhz[*processor] = *parsed;
    } else if (first == "flags" && second.empty() && !out.moves) {
      for (std::string_view rest = value; !rest.empty();) {
        std::string_view flag = take_field(rest);
        // With this flag the kernel can measure the frequency, so the value changes between reads
        // and must not be reused.
        if (flag == "aperfmperf") out.moves = true;
        if (flag.empty()) break;
      }
    }
  }
  return out;
}

FrequencyFiles::FrequencyFiles(const LinuxRoots& roots)
    : cpu_folder_(roots.sys / "devices/system/cpu"), cpuinfo_file_(roots.proc / "cpuinfo") {}

// Keeps only the files that can be read now, in order of preference: the first one that gives a
// number is used.
FrequencyFiles::Cpu FrequencyFiles::probe(unsigned number) const {
  Cpu cpu;
  cpu.number = number;
  auto cpufreq = cpu_folder_ / ("cpu" + std::to_string(number)) / "cpufreq";
  auto keep = [&](std::vector<KernelFile>& files, const char* name) {
    KernelFile file(cpufreq / name, kAttributeLimit);
    if (file.read()) files.push_back(std::move(file));
  };
  keep(cpu.current, "scaling_cur_freq");
  keep(cpu.current, "cpuinfo_cur_freq");
  keep(cpu.base, "base_frequency");
  keep(cpu.base, "cpuinfo_max_freq");
  return cpu;
}

std::optional<std::uint64_t> FrequencyFiles::first_value(std::vector<KernelFile>& files) {
  for (auto& file : files) {
    if (auto value = file.u64_attribute()) return value;
  }
  return std::nullopt;
}

// `refreshed` must be false at the start of each read(), which limits the file to one reading per
// call and gives its processors the same snapshot. A failed reading is stored as empty, so the
// wanted processor is missing from it and the next read() tries again.
const CpuinfoFrequencies& FrequencyFiles::cpuinfo(bool& refreshed, unsigned wanted) {
  bool stale = !cpuinfo_ || cpuinfo_->moves || !cpuinfo_->mhz.contains(wanted);
  if (stale && !refreshed) {
    auto text = cpuinfo_file_.read();
    cpuinfo_ = text ? parse_cpuinfo_frequencies(*text) : CpuinfoFrequencies{};
    refreshed = true;
  }
  return *cpuinfo_;
}

std::vector<std::optional<Frequency>> FrequencyFiles::read(std::span<const unsigned> processors) {
  // The processors of this read, keeping what earlier reads found for those still listed.
  std::vector<Cpu> cpus;
  cpus.reserve(processors.size());
  auto known = cpus_.begin();
  for (unsigned number : processors) {
    while (known != cpus_.end() && known->number < number) ++known;
    if (known != cpus_.end() && known->number == number) {
      cpus.push_back(std::move(*known));
    } else {
      cpus.push_back(probe(number));
    }
  }
  cpus_ = std::move(cpus);

  std::vector<std::optional<Frequency>> out(processors.size());
  bool cpuinfo_refreshed = false;
  // cpus_ now has one entry per requested processor in the same order, so the index serves both it
  // and the result.
  for (std::size_t i = 0; i < cpus_.size(); ++i) {
    Cpu& cpu = cpus_[i];
    auto current = first_value(cpu.current);
    auto base = first_value(cpu.base);
    // A kept file that stopped giving a number: look again, as a fresh reader would.
    if ((!current && !cpu.current.empty()) || (!base && !cpu.base.empty())) {
      // Happens only if some file had been kept; a processor without cpufreq files is not probed
      // again on each read.
      cpu = probe(cpu.number);
      current = first_value(cpu.current);
      base = first_value(cpu.base);
    }
    if (current && base && *base > 0) {
      // cpufreq gives kHz and the result is in MHz: 2400000 becomes 2400.
      out[i] = Frequency{static_cast<double>(*base) / 1000.0, static_cast<double>(*current) / 1000.0};
      continue;
    }
    const auto& mhz = cpuinfo(cpuinfo_refreshed, cpu.number).mhz;
    if (auto found = mhz.find(cpu.number); found != mhz.end() && found->second > 0) {
      // cpuinfo has a single frequency, which serves as both base and current.
      out[i] = Frequency{found->second, found->second};
    }
  }
  return out;
}

}  // namespace brivane_platform::linux_backend

// The processor files of the Linux counter backend, read at every collection of a processor
// query: the busy and total times of /proc/stat, the online processors, and each processor's
// nominal and current frequency.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/linux/kernel_files.h"
#include "platform/linux/linux_roots.h"

namespace brivane_platform::linux_backend {

struct CpuTimes {
  std::uint64_t busy = 0;
  std::uint64_t total = 0;
};

struct ProcessorTimes {
  CpuTimes all;
  std::vector<std::pair<unsigned, CpuTimes>> cpus;  // by logical processor number, ascending
};

// The "cpu" and "cpuN" lines of /proc/stat's text; none without the "cpu" line.
std::optional<ProcessorTimes> parse_processor_times(std::string_view text);

// A processor list such as /sys/devices/system/cpu/online gives it ("0-3,8,10-11"),
// ascending; none when it does not read as one.
std::optional<std::vector<unsigned>> parse_processor_list(std::string_view text);

struct Frequency {
  double base_mhz = 0;
  double current_mhz = 0;
};

// "cpu MHz" of each processor block of /proc/cpuinfo, and whether those values move: they do
// where the processors count their own cycles ("aperfmperf" among the flags); elsewhere,
// without cpufreq, the kernel reports the frequency it calibrated the clock with at boot.
struct CpuinfoFrequencies {
  std::map<unsigned, double> mhz;
  bool moves = false;
};
CpuinfoFrequencies parse_cpuinfo_frequencies(std::string_view text);

// The frequencies of one query's processors: cpufreq where the kernel has it (kHz: the
// current frequency, and the base or else the maximum one as the nominal), else the MHz of
// /proc/cpuinfo taken as both.
//
// Which cpufreq files a processor has is found when the query first sees the processor
// (again after it was offline) and their descriptors stay open; only when a kept file stops
// giving a number are the files looked for again. /proc/cpuinfo is read when a processor
// needs it, and kept for the query when its values do not move (it is slow to generate: the
// kernel asks every processor).
class FrequencyFiles {
 public:
  explicit FrequencyFiles(const LinuxRoots& roots);

  // Each processor's frequencies, in the order of `processors` (ascending); none for a
  // processor that neither source gives.
  std::vector<std::optional<Frequency>> read(std::span<const unsigned> processors);

 private:
  struct Cpu {
    unsigned number = 0;
    std::vector<KernelFile> current;  // the files that opened, in the order they are tried
    std::vector<KernelFile> base;
  };
  Cpu probe(unsigned number) const;
  static std::optional<std::uint64_t> first_value(std::vector<KernelFile>& files);
  const CpuinfoFrequencies& cpuinfo(bool& refreshed, unsigned wanted);

  std::filesystem::path cpu_folder_;
  std::vector<Cpu> cpus_;  // ascending by number: the processors of the last read
  KernelFile cpuinfo_file_;
  std::optional<CpuinfoFrequencies> cpuinfo_;
};

}  // namespace brivane_platform::linux_backend

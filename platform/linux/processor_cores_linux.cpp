/*
 * Groups the online processors into cores from the kernel's sysfs lists, and moves the calling
 * thread onto chosen processors and back. For the cores, the online list and each processor's
 * sibling list go through parse_cpu_list, and the groups found go to build_core_records. A caller
 * learns the needed length from a first call with too small a buffer. For the thread, move_to
 * returns the earlier mask, which the caller keeps for restore; the object itself holds no state,
 * so one instance is shared.
 */
#include "platform/linux/processor_cores_linux.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>
#include <set>

#include <fmt/format.h>

#include "platform/linux/kernel_files.h"

namespace brivane_platform::linux_backend {
namespace {

// Far more than any machine has; a list that names more is not believed.
constexpr unsigned kMaxCpus = 1 << 16;

// The whole text must be a number up to 65535; an empty text, a sign or trailing characters give
// none.
std::optional<unsigned> parse_number(std::string_view text) {
  unsigned value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty() || value >= kMaxCpus) {
    return std::nullopt;
  }
  return value;
}

class SysfsTopology final : public ProcessorTopology {
 public:
  explicit SysfsTopology(LinuxRoots roots) : roots_(std::move(roots)) {}

  // Reads the files anew on each call, so the length can change between the size query and the
  // next call if processors go on or off.
  std::expected<void, OsError> core_records(std::span<std::uint8_t> buffer, std::uint32_t& length) override {
    auto cpu_dir = roots_.sys / "devices/system/cpu";
    auto online_text = read_kernel_file(cpu_dir / "online", kAttributeLimit);
    if (!online_text) return std::unexpected(os_error(online_text.error()));
    auto online = parse_cpu_list(*online_text);
    if (!online) return std::unexpected(os_error(EINVAL, "the online processors do not read"));
    std::set<unsigned> online_set(online->begin(), online->end());

    std::map<unsigned, std::vector<unsigned>> cores;  // by the core's lowest online processor
    for (unsigned cpu : *online) {
      // A processor whose sibling list is missing or does not read counts as a core of its own.
      std::vector<unsigned> siblings{cpu};
      auto text = read_kernel_file(cpu_dir / fmt::format("cpu{}/topology/thread_siblings_list", cpu), kAttributeLimit);
      if (text) {
        if (auto list = parse_cpu_list(*text)) {
          siblings.clear();
          // Offline siblings are left out: with 4 offline, "4-5" becomes {5}.
          std::copy_if(list->begin(), list->end(), std::back_inserter(siblings),
                       [&](unsigned sibling) { return online_set.contains(sibling); });
          // front() below needs at least one entry.
          if (siblings.empty()) siblings.push_back(cpu);
        }
      }
      // The list is ascending, so its front is the core's lowest processor. Processors 0 and 2
      // with the list "0,2" both give key 0, and the second insertion changes nothing.
      cores.try_emplace(siblings.front(), siblings);
    }
    std::vector<std::vector<unsigned>> ordered;
    for (auto& [first, core] : cores) ordered.push_back(std::move(core));
    auto records = build_core_records(ordered);

    std::uint32_t needed = static_cast<std::uint32_t>(records.size());
    // The buffer stays untouched here; only `length` is set.
    if (buffer.size() < records.size()) {
      length = needed;
      return std::unexpected(os_error(kErrorInsufficientBuffer, "the buffer is too small"));
    }
    std::copy(records.begin(), records.end(), buffer.begin());
    length = needed;
    return {};
  }

 private:
  LinuxRoots roots_;
};

class SchedThreadAffinity final : public ThreadAffinity {
 public:
  std::expected<Saved, OsError> move_to(GroupAffinity target) override {
    Saved saved;
    saved.bits.assign(kWords, 0);
    // The kernel refuses a buffer smaller than its own mask, so this one is larger than the C
    // library's fixed cpu_set_t. The mask is saved before the thread is moved.
    if (::sched_getaffinity(0, kWords * 8, reinterpret_cast<cpu_set_t*>(saved.bits.data())) != 0) {
      return std::unexpected(os_error(errno));
    }
    std::vector<std::uint64_t> bits(kWords, 0);
    // Each group is one 64-bit word: processor 70 is bit 6 of group 1. The check has to precede
    // the indexing.
    if (target.group >= kWords) return std::unexpected(os_error(EINVAL));
    bits[target.group] = target.mask;
    if (auto set = apply(bits); !set) return std::unexpected(set.error());
    return saved;
  }

  std::expected<void, OsError> restore(const Saved& saved) override { return apply(saved.bits); }

 private:
  // Room for 4096 logical processors, as the kernel's largest configuration.
  static constexpr std::size_t kWords = 64;

  static std::expected<void, OsError> apply(const std::vector<std::uint64_t>& bits) {
    if (::sched_setaffinity(0, bits.size() * 8, reinterpret_cast<const cpu_set_t*>(bits.data())) != 0) {
      return std::unexpected(os_error(errno));
    }
    return {};
  }
};

}  // namespace

std::optional<std::vector<unsigned>> parse_cpu_list(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  // The set sorts the numbers and merges overlapping ranges.
  std::set<unsigned> cpus;
  // An empty list is valid and differs from a text that does not read.
  if (text.empty()) return std::vector<unsigned>{};
  while (true) {
    auto comma = text.find(',');
    std::string_view range = text.substr(0, comma);
    auto dash = range.find('-');
    auto first = parse_number(range.substr(0, dash));
    // Also refuses the empty range in "1,,2" or after a closing comma.
    if (!first) return std::nullopt;
    unsigned last = *first;
    if (dash != std::string_view::npos) {
      auto end = parse_number(range.substr(dash + 1));
      if (!end || *end < *first) return std::nullopt;
      last = *end;
    }
    // Both ends are below kMaxCpus, so the loop is bounded and `cpu` cannot wrap.
    for (unsigned cpu = *first; cpu <= last; ++cpu) cpus.insert(cpu);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return std::vector<unsigned>(cpus.begin(), cpus.end());
}

std::shared_ptr<ProcessorTopology> sysfs_processor_topology(LinuxRoots roots) {
  return std::make_shared<SysfsTopology>(std::move(roots));
}

}  // namespace brivane_platform::linux_backend

namespace brivane_platform {

std::shared_ptr<ProcessorTopology> system_processor_topology() { return linux_backend::sysfs_processor_topology({}); }

std::shared_ptr<ThreadAffinity> system_thread_affinity() {
  static const auto affinity = std::make_shared<linux_backend::SchedThreadAffinity>();
  return affinity;
}

}  // namespace brivane_platform

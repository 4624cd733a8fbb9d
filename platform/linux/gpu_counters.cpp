/*
 * Turns the kernel's per-process DRM statistics and per-card figures into named counter instances.
 * collect() scans the process folders for open card nodes, adds what the driver or NVML tells of
 * each card, and moves the last snapshot on into previous_. The reading methods work from the
 * stored snapshots: the utilization as a difference between the two, the memory from the newest
 * alone. The cards are listed once, in the constructor. collect() has to run twice, with time
 * passing in between, before the per-process shares have values. Nothing here locks, so threads
 * that share one object must take turns.
 */
#include "platform/linux/gpu_counters.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <set>
#include <system_error>

#include "platform/linux/kernel_files.h"
#include "platform/shared_library.h"
#include "platform/utf16.h"

namespace brivane_platform::linux_backend {
namespace {

namespace fs = std::filesystem;

// An fdinfo file is a few dozen lines.
constexpr std::size_t kFdinfoLimit = 65536;

// Entries of /proc that are not processes, such as "self" or "net", give nullopt, as do an empty
// name, 0 and a number too large for long. "12a" fails too, because the parse stops before the end
// of the name.
std::optional<long> pid_of(std::string_view name) {
  long pid = 0;
  auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (name.empty() || error != std::errc() || end != name.data() + name.size() || pid <= 0) return std::nullopt;
  return pid;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The cast to an unsigned type makes a negative high part print as eight hex digits instead of
// with a minus sign: -1 gives 0xffffffff.
std::string luid_text(const AdapterLuid& luid) {
  return fmt::format("luid_0x{:08x}_0x{:08x}", static_cast<std::uint32_t>(luid.high_part), luid.low_part);
}

}  // namespace

std::string engine_type(std::string_view name) {
  // The words of amdgpu, i915, msm and others, and the xe driver's engine classes.
  if (name == "gfx" || name == "render" || name == "rcs") return "3D";
  if (name == "compute" || name == "ccs") return "Compute";
  if (name == "copy" || name == "dma" || name == "sdma" || name == "bcs") return "Copy";
  if (name == "video" || name == "dec" || name == "vcn" || name == "vcs") return "VideoDecode";
  if (name == "enc") return "VideoEncode";
  if (name == "video-enhance" || name == "vpe" || name == "vecs") return "VideoProcessing";
  // An unknown word goes through unchanged, so an engine not listed above still gets an instance
  // under its own name.
  return std::string(name);
}

GpuCounters::GpuCounters(LinuxRoots roots, GpuCounterOptions options)
    : roots_(std::move(roots)), options_(std::move(options)), cards_(list_drm_cards(roots_)) {
  if (options_.nvml_folders.empty()) options_.nvml_folders = system_library_folders();
}

GpuCounters::~GpuCounters() = default;

bool GpuCounters::available() const { return !cards_.empty(); }

// The library is opened when the first NVIDIA card asks for it. nvml_tried_ is set before the
// attempt, so a failed open is not repeated at each collection; the pointer may stay null, and
// callers must test it.
NvmlDevices* GpuCounters::nvml() {
  if (!nvml_tried_) {
    nvml_tried_ = true;
    nvml_ = NvmlDevices::open(options_.nvml_folders);
  }
  return nvml_.get();
}

void GpuCounters::read_clients(Snapshot& snapshot) const {
  // The device nodes of each card, as open files name them.
  std::map<std::string, unsigned> nodes;
  // A card's primary node and its render node map to the same index, so a client counts for its
  // card whichever of the two it opened.
  for (const DrmCard& card : cards_) {
    nodes[fmt::format("card{}", card.index)] = card.index;
    if (card.render_node) nodes[*card.render_node] = card.index;
  }

  std::error_code error;
  for (const auto& process : fs::directory_iterator(roots_.proc, error)) {
    auto pid = pid_of(process.path().filename().string());
    if (!pid) continue;
    // Other users' processes, and processes that end meanwhile, are passed over.
    std::error_code fd_error;
    for (const auto& fd : fs::directory_iterator(process.path() / "fd", fd_error)) {
      std::error_code link_error;
      const fs::path target = fs::read_symlink(fd.path(), link_error);
      // The link's text names the real device path, so it is compared with /dev/dri itself and not
      // with a path under roots_.
      if (link_error || target.parent_path() != "/dev/dri") continue;
      auto node = nodes.find(target.filename().string());
      if (node == nodes.end()) continue;
      auto text = read_kernel_file(process.path() / "fdinfo" / fd.path().filename(), kFdinfoLimit);
      if (!text) continue;

      // The client id and at least one usable engine are both needed before the client is stored.
      // The key also holds the process id, so a descriptor shared by two processes counts under
      // each of them.
      std::optional<std::uint64_t> client_id;
      std::map<std::string, EngineTime> engines;
      std::map<std::string, std::uint64_t> cycles, total_cycles;
      for (std::string_view line : lines_of(*text)) {
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, colon);
        const std::string_view value = trimmed(line.substr(colon + 1));
        if (key == "drm-client-id") {
          client_id = parse_u64(value);
        } else if (key.starts_with("drm-engine-capacity-")) {
          // A zero is dropped because engine_utilization() divides by this number; an engine
          // without an entry counts as one instance there.
          if (auto count = parse_u64(value); count && *count > 0) {
            snapshot.capacity[{node->second, std::string(key.substr(20))}] = *count;
          }
        } else if (key.starts_with("drm-engine-") && value.ends_with(" ns")) {
          // The unit is cut off before parsing: "drm-engine-gfx: 1500 ns" gives the engine "gfx"
          // with 1500 busy nanoseconds. The empty total marks the figure as time and not as
          // cycles.
          if (auto ns = parse_u64(trimmed(value.substr(0, value.size() - 3)))) {
            engines[std::string(key.substr(11))] = EngineTime{*ns, std::nullopt};
          }
        } else if (key.starts_with("drm-cycles-")) {
          if (auto count = parse_u64(value)) cycles[std::string(key.substr(11))] = *count;
        } else if (key.starts_with("drm-total-cycles-")) {
          if (auto count = parse_u64(value)) total_cycles[std::string(key.substr(17))] = *count;
        }
      }
      // An engine counted in cycles needs both of its lines.
      for (const auto& [name, busy] : cycles) {
        // The two lines may come in either order, so they are paired only after the whole text is
        // read. If the engine also has a nanosecond figure, the cycles replace it.
        if (auto total = total_cycles.find(name); total != total_cycles.end()) {
          engines[name] = EngineTime{busy, total->second};
        }
      }
      // A client open through several descriptors counts once.
      if (client_id && !engines.empty()) snapshot.clients[{*pid, node->second, *client_id}] = std::move(engines);
    }
  }
}

void GpuCounters::collect() {
  Snapshot snapshot;
  // Taken before the scan in each collection, so the interval runs between like points of two
  // collections.
  snapshot.at = options_.now();
  read_clients(snapshot);
  for (const DrmCard& card : cards_) {
    if (card.device.empty()) continue;
    if (card.driver == "nvidia" && card.pci) {
      // NVIDIA's driver is asked through NVML alone. Its card skips the sysfs files below even
      // when the library did not open, and then has no figures in this snapshot.
      if (NvmlDevices* devices = nvml()) {
        if (auto busy = devices->utilization(*card.pci)) snapshot.busy_percent[card.index] = *busy;
        if (auto memory = devices->memory(*card.pci)) snapshot.memory_used[card.index] = memory->used;
      }
      continue;
    }
    if (auto busy = read_u64_attribute(card.device / "gpu_busy_percent")) {
      snapshot.busy_percent[card.index] = static_cast<double>(*busy);
    }
    if (auto used = read_u64_attribute(card.device / "mem_info_vram_used")) snapshot.memory_used[card.index] = *used;
  }
  // The old snapshot must move on before the new one takes its place. After the first collection
  // previous_ is still empty.
  previous_ = std::move(current_);
  current_ = std::move(snapshot);
}

std::vector<PdhArrayItem> GpuCounters::engine_utilization() const {
  std::vector<PdhArrayItem> items;
  if (!current_) return items;

  // Each card's engines numbered in the order of their names.
  std::map<unsigned, std::set<std::string>> engine_names;
  // The set keeps the names sorted and unique, so "compute", "gfx" and "video" get the numbers 0,
  // 1 and 2. A number can shift between collections when a client brings in a name that sorts
  // earlier.
  for (const auto& [client, engines] : current_->clients) {
    for (const auto& [name, ns] : engines) engine_names[std::get<1>(client)].insert(name);
  }
  const auto index_of = [&](unsigned card, const std::string& name) {
    const auto& names = engine_names[card];
    return static_cast<std::size_t>(std::distance(names.begin(), names.find(name)));
  };
  std::map<unsigned, AdapterLuid> luids;
  for (const DrmCard& card : cards_) luids[card.index] = drm_luid(card);

  // The busy share per (pid, card, engine) over the interval (1 for one engine busy all the
  // time), summed over the clients seen at both ends.
  const double interval_ns =
      previous_ ? std::chrono::duration<double, std::nano>(current_->at - previous_->at).count() : 0.0;
  using Key = std::tuple<long, unsigned, std::string>;
  std::map<Key, std::optional<double>> busy;
  for (const auto& [client, engines] : current_->clients) {
    const std::map<std::string, EngineTime>* old_engines = nullptr;
    if (previous_) {
      if (auto before = previous_->clients.find(client); before != previous_->clients.end()) {
        old_engines = &before->second;
      }
    }
    for (const auto& [name, now] : engines) {
      // Indexing creates the entry even when no share can be worked out below, so a client seen
      // for the first time still shows as an instance, without a value.
      auto& sum = busy[{std::get<0>(client), std::get<1>(client), name}];
      if (old_engines == nullptr) continue;
      auto old = old_engines->find(name);
      // An engine new to this client has nothing to compare with, and a figure in time cannot be
      // set against one in cycles.
      if (old == old_engines->end() || now.total_cycles.has_value() != old->second.total_cycles.has_value()) continue;
      // The counters are unsigned, so one that went back would wrap to a huge difference; it
      // counts as no work instead.
      const double busy_delta = now.busy >= old->second.busy ? static_cast<double>(now.busy - old->second.busy) : 0.0;
      if (now.total_cycles) {
        // Cycles: the share of the cycles that passed in which the engine was busy.
        if (*now.total_cycles <= *old->second.total_cycles) continue;
        // With 300 more busy cycles out of 1200 that passed, this adds 0.25. A total that has not
        // grown was skipped above, as it would divide by zero or wrap.
        sum = sum.value_or(0) + busy_delta / static_cast<double>(*now.total_cycles - *old->second.total_cycles);
      } else if (interval_ns > 0) {
        // An engine busy for 500 ms of a 2 s interval adds 0.25. Several clients of one process
        // add up in the same entry.
        sum = sum.value_or(0) + busy_delta / interval_ns;
      }
    }
  }
  for (const auto& [key, share] : busy) {
    const auto& [pid, card, name] = key;
    const AdapterLuid& luid = luids[card];
    PdhArrayItem item;
    item.name = utf16_from_utf8(fmt::format("pid_{}_{}_phys_0_eng_{}_engtype_{}", pid, luid_text(luid),
                                            index_of(card, name), engine_type(name)));
    if (!share) {
      item.cstatus = pdh::kCstatusInvalidData;
    } else {
      auto capacity = current_->capacity.find({card, name});
      const double engines = capacity == current_->capacity.end() ? 1.0 : static_cast<double>(capacity->second);
      // A share of 1.5 on an engine with 2 instances gives 100 * 1.5 / 2 = 75 percent.
      item.value = 100.0 * *share / engines;
    }
    items.push_back(std::move(item));
  }

  // Cards without clients that tell their engines: the driver's busy percentage.
  for (const auto& [card, percent] : current_->busy_percent) {
    // A card whose clients told their engines is left out here, or its work would show twice.
    if (engine_names.contains(card)) continue;
    items.push_back(
        PdhArrayItem{utf16_from_utf8(fmt::format("pid_0_{}_phys_0_eng_0_engtype_3D", luid_text(luids[card]))),
                     pdh::kSuccess, percent});
  }
  return items;
}

// Needs only one collection. A card that gave no memory figure has no instance, rather than one
// with 0.
std::vector<PdhArrayItem> GpuCounters::dedicated_usage() const {
  std::vector<PdhArrayItem> items;
  if (!current_) return items;
  for (const DrmCard& card : cards_) {
    auto used = current_->memory_used.find(card.index);
    if (used == current_->memory_used.end()) continue;
    items.push_back(PdhArrayItem{utf16_from_utf8(fmt::format("{}_phys_0", luid_text(drm_luid(card)))), pdh::kSuccess,
                                 static_cast<double>(used->second)});
  }
  return items;
}

}  // namespace brivane_platform::linux_backend

// The graphics counters of Linux, as the counter paths name them:
//
//   \GPU Engine(*)\Utilization Percentage   per process and engine, from the DRM clients'
//       fdinfo over the time between two collections: busy nanoseconds (drm-engine-<name>)
//       over the time passed, or, as the xe driver gives it, busy cycles over the cycles
//       that passed (drm-cycles-<name> over drm-total-cycles-<name>);
//       a card without such clients gives the driver's busy percentage instead
//       (gpu_busy_percent, or NVML for NVIDIA's driver) as one engine of process 0
//   \GPU Adapter Memory(*)\Dedicated Usage  per card, in bytes: mem_info_vram_used, or NVML
//
// Instances are named as the adapters' LUIDs name the cards:
//   pid_{pid}_luid_0x{high:08x}_0x{low:08x}_phys_0_eng_{n}_engtype_{type}
//   luid_0x{high:08x}_0x{low:08x}_phys_0
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/linux/drm_devices.h"
#include "platform/linux/linux_roots.h"
#include "platform/linux/nvml_devices.h"
#include "platform/pdh.h"

namespace brivane_platform::linux_backend {

struct GpuCounterOptions {
  std::vector<std::filesystem::path> nvml_folders;  // empty: the system's library folders
  // The monotonic clock of the collections (tests set the time between two).
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
};

// The fdinfo names of engines as the counters' engine types.
std::string engine_type(std::string_view fdinfo_name);

class GpuCounters {
 public:
  GpuCounters(LinuxRoots roots, GpuCounterOptions options);
  ~GpuCounters();

  // True when the system has a DRM card at all.
  bool available() const;

  // One collection: the clients' engine times, the busy percentages and the memory in use.
  void collect();

  // Utilisation instances; before two collections every instance is marked invalid.
  std::vector<PdhArrayItem> engine_utilization() const;
  std::vector<PdhArrayItem> dedicated_usage() const;

 private:
  // (pid, card, client id) of one DRM client.
  using Client = std::tuple<long, unsigned, std::uint64_t>;
  // What one client's fdinfo says of one engine: busy nanoseconds, or busy cycles with the
  // cycles that passed in all.
  struct EngineTime {
    std::uint64_t busy = 0;
    std::optional<std::uint64_t> total_cycles;
  };
  struct Snapshot {
    std::chrono::steady_clock::time_point at;
    std::map<Client, std::map<std::string, EngineTime>> clients;
    // Instances of each engine per card (drm-engine-capacity-<name>).
    std::map<std::pair<unsigned, std::string>, std::uint64_t> capacity;
    std::map<unsigned, double> busy_percent;
    std::map<unsigned, std::uint64_t> memory_used;
  };

  void read_clients(Snapshot& snapshot) const;
  NvmlDevices* nvml();

  LinuxRoots roots_;
  GpuCounterOptions options_;
  std::vector<DrmCard> cards_;
  std::unique_ptr<NvmlDevices> nvml_;
  bool nvml_tried_ = false;
  std::optional<Snapshot> previous_;
  std::optional<Snapshot> current_;
};

}  // namespace brivane_platform::linux_backend

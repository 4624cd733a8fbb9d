// The gpu reading: one Gpu record per graphics processor that renders, with its name, its
// load, its dedicated memory in use and in all, and for NVIDIA processors its temperature
// and power.
//
// The session set-up lists the adapters once (list_gpus); an adapter added later is read
// from the next session on. Load and memory come from two counters of one query that lives
// with the set; temperature and power from NVML when it is here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/src/companion/readings/nvml.h"
#include "core/src/companion/readings/performance_counters.h"
#include "core/src/companion/readings/reading_result.h"
#include "core/src/companion/readings/records.h"
#include "platform/graphics_adapters.h"
#include "platform/pdh.h"

namespace brivane_core::companion::readings {

inline constexpr std::string_view kGpuTarget = "brivane_core::companion::readings::platform::gpu";

inline constexpr std::string_view kGpuEngineUtilizationPath = "\\GPU Engine(*)\\Utilization Percentage";
inline constexpr std::string_view kGpuDedicatedUsagePath = "\\GPU Adapter Memory(*)\\Dedicated Usage";
inline constexpr std::array<std::string_view, 2> kGpuPaths = {kGpuEngineUtilizationPath, kGpuDedicatedUsagePath};

struct GpuAdapter {
  // "luid_0x{high:08x}_0x{low:08x}": how the adapter's counter instances are named.
  std::string luid_name;
  std::string name;
  std::optional<std::uint64_t> memory_total;                           // bytes; none when unknown or 0
  std::optional<std::pair<std::uint32_t, std::uint32_t>> pci_address;  // (bus, device)
  friend bool operator==(const GpuAdapter&, const GpuAdapter&) = default;
};

// The graphics processors of one session.
struct GpuSet {
  std::vector<GpuAdapter> adapters;  // never empty, in enumeration order
  PrimedPdh query;                   // engine utilisation (counter 0), dedicated usage (1)
  std::optional<Nvml> nvml;
};

// "luid_0x" + high part + "_0x" + low part, each as 8 lower-case hexadecimal digits.
std::string luid_name(const brivane_platform::AdapterLuid& luid);

// A UTF-16 buffer's text: up to the first NUL (or all of it without one), unpaired
// surrogates as U+FFFD, white space trimmed at both ends.
std::string wide_text(std::span<const char16_t> units);

// Lists the adapters that render in hardware, opens the graphics counters and loads NVML
// from `nvml_folders` (its absence is logged at Debug). The error is why no gpu reading can
// be had this session.
ReadingResult<GpuSet> list_gpus(brivane_platform::GraphicsAdapters& adapters, brivane_platform::PdhLibrary& pdh,
                                std::span<const std::filesystem::path> nvml_folders);

// One collection: nothing yet at the priming one; then one Gpu per adapter, in adapter
// order, with load always present (a percentage that may pass 100 before the sampler
// clamps it).
CounterResult<std::vector<Gpu>> sample_gpus(GpuSet& set);

}  // namespace brivane_core::companion::readings

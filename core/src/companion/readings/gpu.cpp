/*
 * Builds the list of graphics processors once and then turns counter collections into records.
 * list_gpus enumerates the adapters, queries and closes each one, then opens the two counters and
 * tries NVML; the GpuSet it returns carries all of that to sample_gpus. Each sample collects
 * first, then joins the sources per adapter: counter instances by the LUID in their names, NVML
 * devices by PCI address. The first successful collection only primes the set.
 */
#include "core/src/companion/readings/gpu.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "core/log-file/src/log.h"
#include "core/src/companion/readings/reading_text.h"
#include "platform/ascii.h"
#include "platform/utf16.h"

namespace brivane_core::companion::readings {
namespace {

namespace nt = brivane_platform::nt;
namespace query = brivane_platform::adapter_query;
using brivane_platform::ascii_lower;
using brivane_platform::NtStatus;

// Only logs; the caller decides whether the failure drops the adapter or just leaves a field
// without a value.
void log_failed_query(std::uint32_t type, NtStatus status) {
  brivane_log::debug(kGpuTarget, "Companion: D3DKMTQueryAdapterInfo {} failed with {:#x}", type, status);
}

// The bytes of a memory counter: negative or not a number gives 0, too large the largest.
std::uint64_t saturated_bytes(double value) {
  // Written as a negation so that NaN, for which every comparison is false, also ends here.
  if (!(value > 0)) return 0;
  // The bound is 2^64, the first double past the range. Converting it or anything larger to the
  // integer type would be undefined behaviour.
  if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

// One adapter of the enumeration, queried; none when it is not kept.
std::optional<GpuAdapter> query_adapter(brivane_platform::GraphicsAdapters& adapters,
                                        const brivane_platform::EnumeratedAdapter& entry) {
  std::uint32_t flags = 0;
  if (NtStatus status = adapters.query_adapter_type(entry.handle, flags); status != nt::kSuccess) {
    log_failed_query(query::kAdapterType, status);
    return std::nullopt;
  }
  // Both flags are tested because a software device can report render support as well.
  if ((flags & brivane_platform::adapter_type::kRenderSupported) == 0 ||
      (flags & brivane_platform::adapter_type::kSoftwareDevice) != 0) {
    return std::nullopt;
  }

  GpuAdapter adapter;
  auto description = std::make_unique<brivane_platform::DriverDescription>();
  // Zeroed first, so wide_text finds an end after a text shorter than the buffer.
  description->fill(0);
  if (NtStatus status = adapters.query_driver_description(entry.handle, *description); status != nt::kSuccess) {
    log_failed_query(query::kDriverDescription, status);
  } else {
    adapter.name = wide_text(*description);
  }
  // Reached when the description query failed and also when its text was only white space. A
  // failed registry query drops the adapter, while an empty registry name keeps it.
  if (adapter.name.empty()) {
    brivane_platform::AdapterRegistryInfo registry;
    if (NtStatus status = adapters.query_registry_info(entry.handle, registry); status != nt::kSuccess) {
      log_failed_query(query::kRegistryInfo, status);
      return std::nullopt;
    }
    // The name even when it is empty.
    adapter.name = wide_text(registry.adapter_string);
  }

  // From here on a failed query no longer drops the adapter. A size of 0 counts as unknown, which
  // also makes sample_gpus leave out the memory in use.
  brivane_platform::SegmentSizes segments;
  if (NtStatus status = adapters.query_segment_sizes(entry.handle, segments); status != nt::kSuccess) {
    log_failed_query(query::kSegmentSizes, status);
  } else if (segments.dedicated_video_memory_size != 0) {
    adapter.memory_total = segments.dedicated_video_memory_size;
  }

  brivane_platform::AdapterAddress address;
  if (NtStatus status = adapters.query_adapter_address(entry.handle, address); status != nt::kSuccess) {
    log_failed_query(query::kAdapterAddress, status);
  } else {
    adapter.pci_address = std::pair{address.bus_number, address.device_number};
  }

  adapter.luid_name = luid_name(entry.luid);
  return adapter;
}

ReadingResult<std::vector<brivane_platform::EnumeratedAdapter>> enumerate(
    brivane_platform::GraphicsAdapters& adapters) {
  // The first call passes no buffer and only learns the count; the second fills a buffer of that
  // size.
  std::uint32_t count = 0;
  if (NtStatus status = adapters.enum_adapters2({}, count); status != nt::kSuccess) {
    return ReadingError(fmt::format("D3DKMTEnumAdapters2 failed with {:#x}", status));
  }
  std::vector<brivane_platform::EnumeratedAdapter> entries(count);
  std::uint32_t filled = count;
  if (NtStatus status = adapters.enum_adapters2(entries, filled); status != nt::kSuccess) {
    return ReadingError(fmt::format("D3DKMTEnumAdapters2 failed with {:#x}", status));
  }
  // The list can shrink between the calls: with a count of 2 and 1 filled, one entry stays. The
  // smaller number also keeps resize from adding blank entries.
  entries.resize(std::min(count, filled));
  return entries;
}

}  // namespace

std::string luid_name(const brivane_platform::AdapterLuid& luid) {
  // The cast makes a high part of -1 print as ffffffff instead of with a minus sign. A low part of
  // 0xa1b2 gives luid_0x00000000_0x0000a1b2.
  return fmt::format("luid_0x{:08x}_0x{:08x}", static_cast<std::uint32_t>(luid.high_part), luid.low_part);
}

std::string wide_text(std::span<const char16_t> units) {
  const auto nul = std::find(units.begin(), units.end(), u'\0');
  const std::string text = brivane_platform::utf8_from_utf16(std::u16string_view(units.data(), nul - units.begin()));
  return std::string(trim_white_space(text));
}

ReadingResult<GpuSet> list_gpus(brivane_platform::GraphicsAdapters& adapters, brivane_platform::PdhLibrary& pdh,
                                std::span<const std::filesystem::path> nvml_folders) {
  auto entries = enumerate(adapters);
  if (!entries) return ReadingError(entries.error());

  // GpuAdapter stores no handle, so each entry can be closed as soon as its queries are done.
  std::vector<GpuAdapter> kept;
  for (const auto& entry : *entries) {
    if (auto adapter = query_adapter(adapters, entry)) kept.push_back(std::move(*adapter));
    // Closed whether it is kept or not.
    adapters.close_adapter(entry.handle);
  }
  if (kept.empty()) return ReadingError(std::string("D3DKMT lists no graphics processor that renders"));

  std::vector<std::string> names;
  for (const auto& adapter : kept) names.push_back(adapter.name);
  // A bracketed list of quoted texts: ["One", "Two"].
  brivane_log::debug(kGpuTarget, "Companion: the graphics processors are {}", names);

  // The order of kGpuPaths fixes the indexes 0 and 1 that sample_gpus reads.
  auto query = Pdh::open_query(pdh, kGpuPaths);
  if (!query) return ReadingError(query.error());

  std::optional<Nvml> nvml;
  if (auto loaded = load_nvml(nvml_folders)) {
    nvml = std::move(*loaded);
  } else {
    brivane_log::debug(kGpuTarget, "Companion: NVML is not here: {}", loaded.error());
  }
  return GpuSet{std::move(kept), PrimedPdh(std::move(*query)), std::move(nvml)};
}

CounterResult<std::vector<Gpu>> sample_gpus(GpuSet& set) {
  // Collected before the primed flag is looked at, so a failed collection leaves the set unprimed
  // and the next good one still primes it.
  if (auto collected = set.query.query.collect(); !collected) return ReadingError(collected.error());
  if (!set.query.primed) {
    set.query.primed = true;
    return std::nullopt;
  }

  // Per engine: the sum over the processes that use it.
  auto engines_read = set.query.query.formatted_array(0);
  if (!engines_read) return ReadingError(engines_read.error());
  // Keys start at "luid_", without the process part: pid_100 with 30 and pid_200 with 25 on the
  // same engine share one key and add up to 55. Lower case makes differently written hexadecimal
  // digits meet.
  std::map<std::string, double> engines;
  for (const CounterItem& item : *engines_read) {
    const auto at = item.name.find("_luid_");
    if (at == std::string::npos) continue;
    engines[ascii_lower("luid_" + item.name.substr(at + 6))] += item.value;
  }

  auto memory_read = set.query.query.formatted_array(1);
  if (!memory_read) return ReadingError(memory_read.error());

  std::vector<NvmlDevice> nvidia;
  if (set.nvml) nvidia = read_nvml_devices(*set.nvml);

  std::vector<Gpu> gpus;
  for (const GpuAdapter& adapter : set.adapters) {
    // The underscore ends the low part, so a match covers the whole LUID.
    const std::string prefix = adapter.luid_name + "_";
    Gpu gpu;
    gpu.name = adapter.name;
    double load = 0;
    // The busiest engine counts, not their total: sums of 55 and 40 give 55. One NaN item makes
    // its engine's whole sum NaN, and that engine is skipped.
    for (const auto& [key, sum] : engines) {
      if (key.starts_with(prefix) && !std::isnan(sum)) load = std::max(load, sum);
    }
    gpu.load = load;

    // Stays empty until an instance matches, which keeps "no instance" apart from 0 bytes in use.
    std::optional<std::uint64_t> used;
    for (const CounterItem& item : *memory_read) {
      if (!ascii_lower(item.name).starts_with(prefix)) continue;
      std::uint64_t sum = 0;
      // The builtin returns true when the sum wraps; the total is then held at the largest value.
      if (__builtin_add_overflow(used.value_or(0), saturated_bytes(item.value), &sum)) {
        sum = std::numeric_limits<std::uint64_t>::max();
      }
      used = sum;
    }
    if (used && adapter.memory_total) gpu.memory_used = used;
    gpu.memory_total = adapter.memory_total;

    if (adapter.pci_address && !nvidia.empty()) {
      // The adapter's address has no domain, so only domain 0 is matched. A device with the same
      // bus and device number on another domain is passed over.
      const auto match = std::find_if(nvidia.begin(), nvidia.end(), [&](const NvmlDevice& d) {
        return d.domain == 0 && d.bus == adapter.pci_address->first && d.device == adapter.pci_address->second;
      });
      if (match != nvidia.end()) {
        gpu.temp = match->temperature;
        gpu.power = match->power;
      }
    }
    gpus.push_back(std::move(gpu));
  }
  return gpus;
}

}  // namespace brivane_core::companion::readings

// The NVIDIA Management Library, loaded at run time from the system's library folders
// only: the PCI addresses, temperatures, power draw and fan speeds of NVIDIA graphics
// processors. The library may be absent; an Nvml exists only once the library started, and
// dropping it shuts the library down and releases it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/src/companion/readings/reading_result.h"
#include "platform/nvml_api.h"
#include "platform/shared_library.h"

namespace brivane_core::companion::readings {

inline constexpr std::string_view kNvmlTarget = "brivane_core::companion::readings::nvml";

// One export resolved by its name: "NVML has no {name}: {loader's text}" when it is missing.
ReadingResult<void*> nvml_function(brivane_platform::SharedLibrary& library, const char* name);
// The same for an export that may be missing: its absence is logged at Debug.
std::optional<void*> nvml_optional_function(brivane_platform::SharedLibrary& library, const char* name);

class Nvml {
 public:
  Nvml(Nvml&& other) noexcept;
  Nvml& operator=(Nvml&& other) noexcept;
  Nvml(const Nvml&) = delete;
  Nvml& operator=(const Nvml&) = delete;
  ~Nvml();  // nvmlShutdown, then the library is released

  // The resolved functions; the two fan functions may be missing.
  struct Functions {
    brivane_platform::nvml::InitFn init = nullptr;
    brivane_platform::nvml::DeviceGetCountFn device_get_count = nullptr;
    brivane_platform::nvml::DeviceGetHandleByIndexFn device_get_handle_by_index = nullptr;
    brivane_platform::nvml::DeviceGetNameFn device_get_name = nullptr;
    brivane_platform::nvml::DeviceGetPciInfoFn device_get_pci_info = nullptr;
    brivane_platform::nvml::DeviceGetUtilizationRatesFn device_get_utilization_rates = nullptr;
    brivane_platform::nvml::DeviceGetMemoryInfoFn device_get_memory_info = nullptr;
    brivane_platform::nvml::DeviceGetTemperatureFn device_get_temperature = nullptr;
    brivane_platform::nvml::DeviceGetPowerUsageFn device_get_power_usage = nullptr;
    brivane_platform::nvml::DeviceGetNumFansFn device_get_num_fans = nullptr;
    brivane_platform::nvml::DeviceGetFanSpeedRpmFn device_get_fan_speed_rpm = nullptr;
    brivane_platform::nvml::ShutdownFn shutdown = nullptr;
  };
  const Functions& functions() const { return functions_; }

 private:
  friend ReadingResult<Nvml> load_nvml(std::span<const std::filesystem::path> folders);
  Nvml(std::unique_ptr<brivane_platform::SharedLibrary> library, Functions functions)
      : library_(std::move(library)), functions_(functions) {}

  std::unique_ptr<brivane_platform::SharedLibrary> library_;
  Functions functions_;
};

// Loads the library from `folders` (the system's library folders in production), resolves
// its exports and starts it. The error is the loader's text, "NVML has no {}: {}" for a
// missing required export, or "nvmlInit_v2 failed with {}".
ReadingResult<Nvml> load_nvml(std::span<const std::filesystem::path> folders);

// One NVIDIA processor as one gpu sample sees it.
struct NvmlDevice {
  std::uint32_t domain = 0;
  std::uint32_t bus = 0;
  std::uint32_t device = 0;
  std::optional<double> temperature;  // degrees Celsius
  std::optional<double> power;        // watts
  friend bool operator==(const NvmlDevice&, const NvmlDevice&) = default;
};

// Calls `each` with the index and handle of every processor NVML counts, in index order; a
// failed count or handle is logged at Warn and passed over.
void for_each_nvml_device(const Nvml& nvml,
                          const std::function<void(unsigned int index, brivane_platform::nvml::Device device)>& each);

// The processors in NVML's index order; a processor without a handle or a PCI address is
// left out (logged at Warn). Never fails.
std::vector<NvmlDevice> read_nvml_devices(const Nvml& nvml);

}  // namespace brivane_core::companion::readings

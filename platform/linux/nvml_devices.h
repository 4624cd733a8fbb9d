// NVIDIA processors as their management library sees them, for the Linux backends: the
// NVIDIA driver tells a card's memory and load only through it. The library is loaded from
// fixed folders only and shut down and released when this is dropped.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <span>

#include "platform/linux/drm_devices.h"
#include "platform/nvml_api.h"
#include "platform/shared_library.h"

namespace brivane_platform::linux_backend {

class NvmlDevices {
 public:
  // None when the library is not here, lacks what is asked of it, or does not start.
  static std::unique_ptr<NvmlDevices> open(std::span<const std::filesystem::path> folders);
  ~NvmlDevices();
  NvmlDevices(const NvmlDevices&) = delete;
  NvmlDevices& operator=(const NvmlDevices&) = delete;

  std::optional<nvml::MemoryInfo> memory(const PciLocation& location);
  // Percent of the last sample period during which the processor was busy.
  std::optional<unsigned int> utilization(const PciLocation& location);

 private:
  struct Functions {
    nvml::InitFn init = nullptr;
    nvml::ShutdownFn shutdown = nullptr;
    nvml::DeviceGetCountFn count = nullptr;
    nvml::DeviceGetHandleByIndexFn handle = nullptr;
    nvml::DeviceGetPciInfoFn pci = nullptr;
    nvml::DeviceGetMemoryInfoFn memory = nullptr;
    nvml::DeviceGetUtilizationRatesFn utilization = nullptr;
  };
  NvmlDevices(std::unique_ptr<SharedLibrary> library, Functions functions)
      : library_(std::move(library)), f_(functions) {}
  std::optional<nvml::Device> find(const PciLocation& location);

  std::unique_ptr<SharedLibrary> library_;
  Functions f_;
};

}  // namespace brivane_platform::linux_backend

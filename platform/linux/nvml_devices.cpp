/*
 * Finds NVIDIA cards through NVML by their PCI location and reads their memory and load. Opening
 * loads the library, resolves the functions and starts NVML, so an object exists only once all of
 * that has worked. Each reading looks the card up anew and gives nothing when the card or the
 * reading fails.
 */
#include "platform/linux/nvml_devices.h"

#include <type_traits>

namespace brivane_platform::linux_backend {

std::unique_ptr<NvmlDevices> NvmlDevices::open(std::span<const std::filesystem::path> folders) {
  auto library = load_library_from(nvml::kLibraryFile, folders);
  if (!library) return nullptr;
  Functions f;
  // Stores the symbol's address in the given pointer, cast to that pointer's own type. The chain
  // below stops at the first name that is missing, and the library is then released on return.
  const auto resolve = [&](auto& function, const char* name) {
    auto address = (*library)->symbol(name);
    if (address) function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(*address);
    return address.has_value();
  };
  if (!resolve(f.init, "nvmlInit_v2") || !resolve(f.shutdown, "nvmlShutdown") ||
      !resolve(f.count, "nvmlDeviceGetCount_v2") || !resolve(f.handle, "nvmlDeviceGetHandleByIndex_v2") ||
      !resolve(f.pci, "nvmlDeviceGetPciInfo_v3") || !resolve(f.memory, "nvmlDeviceGetMemoryInfo") ||
      !resolve(f.utilization, "nvmlDeviceGetUtilizationRates")) {
    return nullptr;
  }
  // Initialisation comes last, so no earlier return leaves NVML started without a destructor to
  // shut it down.
  if (f.init() != nvml::kSuccess) return nullptr;
  return std::unique_ptr<NvmlDevices>(new NvmlDevices(std::move(*library), f));
}

// The body runs before the members are destroyed, so the shutdown is called while the library
// holding its code is still loaded.
NvmlDevices::~NvmlDevices() { f_.shutdown(); }

std::optional<nvml::Device> NvmlDevices::find(const PciLocation& location) {
  unsigned int count = 0;
  if (f_.count(&count) != nvml::kSuccess) return std::nullopt;
  for (unsigned int index = 0; index < count; ++index) {
    nvml::Device device = nullptr;
    nvml::PciInfo pci{};
    // A card that does not answer is passed over, so it cannot hide a later one. The PCI function
    // number takes no part in the match.
    if (f_.handle(index, &device) != nvml::kSuccess || f_.pci(device, &pci) != nvml::kSuccess) continue;
    if (pci.domain == location.domain && pci.bus == location.bus && pci.device == location.device) return device;
  }
  return std::nullopt;
}

std::optional<nvml::MemoryInfo> NvmlDevices::memory(const PciLocation& location) {
  auto device = find(location);
  nvml::MemoryInfo memory{};
  if (!device || f_.memory(*device, &memory) != nvml::kSuccess) return std::nullopt;
  return memory;
}

std::optional<unsigned int> NvmlDevices::utilization(const PciLocation& location) {
  auto device = find(location);
  nvml::Utilization utilization{};
  if (!device || f_.utilization(*device, &utilization) != nvml::kSuccess) return std::nullopt;
  return utilization.gpu;
}

}  // namespace brivane_platform::linux_backend

/*
 * Loads NVML at run time, starts it and reads its devices through the resolved function pointers.
 * load_nvml resolves the exports first and calls init last, so an Nvml exists only after a
 * successful start. Its destructor then pairs that start with one shutdown, and moves hand this
 * duty on. The device readers borrow the Nvml, which must outlive their calls.
 */
#include "core/src/companion/readings/nvml.h"

#include <fmt/format.h>

#include <string>
#include <type_traits>
#include <utility>

#include "core/log-file/src/log.h"

namespace brivane_core::companion::readings {

namespace api = brivane_platform::nvml;

// The address is untyped; the caller has to cast it to the signature of that very export.
ReadingResult<void*> nvml_function(brivane_platform::SharedLibrary& library, const char* name) {
  auto address = library.symbol(name);
  if (!address) return ReadingError(fmt::format("NVML has no {}: {}", name, address.error()));
  return *address;
}

std::optional<void*> nvml_optional_function(brivane_platform::SharedLibrary& library, const char* name) {
  auto address = nvml_function(library, name);
  if (!address) {
    brivane_log::debug(kNvmlTarget, "Companion: {}", address.error());
    return std::nullopt;
  }
  return *address;
}

// The source is left with a null library and null functions, so its destructor does not shut down
// what the new object now owns.
Nvml::Nvml(Nvml&& other) noexcept
    : library_(std::move(other.library_)), functions_(std::exchange(other.functions_, Functions{})) {}

Nvml& Nvml::operator=(Nvml&& other) noexcept {
  if (this != &other) {
    // Takes over the library held until now and shuts it down at the end of this block, after the
    // new one is in place. Without the self-assignment test, the object would end up empty and its
    // library shut down.
    Nvml gone(std::move(*this));
    library_ = std::move(other.library_);
    functions_ = std::exchange(other.functions_, Functions{});
  }
  return *this;
}

Nvml::~Nvml() {
  if (library_ && functions_.shutdown != nullptr) functions_.shutdown();
  // The library goes after its shutdown, as library_ is released here.
}

ReadingResult<Nvml> load_nvml(std::span<const std::filesystem::path> folders) {
  auto library = brivane_platform::load_library_from(api::kLibraryFile, folders);
  if (!library) return ReadingError(library.error());
  brivane_platform::SharedLibrary& lib = **library;

  // In this order, so that the first missing export is the one named. A failure returns
  // before the library is started, and releases it as `library` goes.
  Nvml::Functions f;
  std::string missing;
  // Casts to the type of the field passed in, so each field must be paired with the export of its
  // signature.
  const auto resolve = [&](auto& function, const char* name) {
    auto address = nvml_function(lib, name);
    if (!address) {
      missing = std::move(address.error());
      return false;
    }
    function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(*address);
    return true;
  };
  // Returns true even when the export is missing, so the chain below goes on. The field then stays
  // null and must be tested before it is called.
  const auto resolve_optional = [&](auto& function, const char* name) {
    if (auto address = nvml_optional_function(lib, name)) {
      function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(*address);
    }
    return true;
  };
  const bool complete =
      resolve(f.init, "nvmlInit_v2") && resolve(f.device_get_count, "nvmlDeviceGetCount_v2") &&
      resolve(f.device_get_handle_by_index, "nvmlDeviceGetHandleByIndex_v2") &&
      resolve(f.device_get_name, "nvmlDeviceGetName") && resolve(f.device_get_pci_info, "nvmlDeviceGetPciInfo_v3") &&
      resolve(f.device_get_utilization_rates, "nvmlDeviceGetUtilizationRates") &&
      resolve(f.device_get_memory_info, "nvmlDeviceGetMemoryInfo") &&
      resolve(f.device_get_temperature, "nvmlDeviceGetTemperature") &&
      resolve(f.device_get_power_usage, "nvmlDeviceGetPowerUsage") &&
      resolve_optional(f.device_get_num_fans, "nvmlDeviceGetNumFans") &&
      resolve_optional(f.device_get_fan_speed_rpm, "nvmlDeviceGetFanSpeedRPM") && resolve(f.shutdown, "nvmlShutdown");
  if (!complete) return ReadingError(missing);

  // No Nvml exists yet, so a failed start releases the library without calling shutdown.
  if (api::Return result = f.init(); result != api::kSuccess) {
    return ReadingError(fmt::format("nvmlInit_v2 failed with {}", result));
  }
  return Nvml(std::move(*library), f);
}

void for_each_nvml_device(const Nvml& nvml, const std::function<void(unsigned int index, api::Device device)>& each) {
  const Nvml::Functions& f = nvml.functions();
  unsigned int count = 0;
  if (api::Return result = f.device_get_count(&count); result != api::kSuccess) {
    brivane_log::warn(kNvmlTarget, "Companion: nvmlDeviceGetCount_v2 failed with {}", result);
    return;
  }
  // A skipped processor leaves a gap: the others keep NVML's own index.
  for (unsigned int index = 0; index < count; ++index) {
    api::Device device = nullptr;
    if (api::Return result = f.device_get_handle_by_index(index, &device); result != api::kSuccess) {
      brivane_log::warn(kNvmlTarget, "Companion: NVML's graphics processor {} answers no handle: {}", index, result);
      continue;
    }
    each(index, device);
  }
}

std::vector<NvmlDevice> read_nvml_devices(const Nvml& nvml) {
  const Nvml::Functions& f = nvml.functions();
  std::vector<NvmlDevice> devices;
  for_each_nvml_device(nvml, [&](unsigned int index, api::Device device) {
    api::PciInfo pci{};
    if (api::Return result = f.device_get_pci_info(device, &pci); result != api::kSuccess) {
      brivane_log::warn(kNvmlTarget, "Companion: NVML's graphics processor {} gives no PCI address: {}", index, result);
      // Leaves the callback only; the loop goes on with the next processor.
      return;
    }
    NvmlDevice out{pci.domain, pci.bus, pci.device, std::nullopt, std::nullopt};
    unsigned int celsius = 0;
    // A failed temperature or power reading leaves its field empty, without a log line, and the
    // processor stays in the list.
    if (f.device_get_temperature(device, api::kTemperatureGpu, &celsius) == api::kSuccess) out.temperature = celsius;
    unsigned int milliwatts = 0;
    // The division is in floating point, so 123456 mW becomes 123.456 W.
    if (f.device_get_power_usage(device, &milliwatts) == api::kSuccess) out.power = milliwatts / 1000.0;
    devices.push_back(out);
  });
  return devices;
}

}  // namespace brivane_core::companion::readings

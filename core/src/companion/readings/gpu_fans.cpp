/*
 * Loads NVML for the fans and reads their speeds into one flat list. A missing library ends as a
 * logged absence, and a failure at one device or fan does not stop the others.
 */
#include "core/src/companion/readings/gpu_fans.h"

#include "core/log-file/src/log.h"

namespace brivane_core::companion::readings {

namespace api = brivane_platform::nvml;

std::optional<Nvml> gpu_fans(std::span<const std::filesystem::path> folders) {
  auto nvml = load_nvml(folders);
  if (!nvml) {
    brivane_log::debug(kFansTarget, "Companion: NVML is not here: {}", nvml.error());
    return std::nullopt;
  }
  return std::move(*nvml);
}

std::vector<std::optional<double>> read_gpu_fans(const Nvml& nvml) {
  const Nvml::Functions& f = nvml.functions();
  std::vector<std::optional<double>> speeds;
  if (f.device_get_num_fans == nullptr) return speeds;
  for_each_nvml_device(nvml, [&](unsigned int index, api::Device device) {
    unsigned int fans = 0;
    if (api::Return result = f.device_get_num_fans(device, &fans); result != api::kSuccess) {
      brivane_log::debug(kNvmlTarget, "Companion: NVML's graphics processor {} counts no fans: {}", index, result);
      // Such a device adds no entries at all, so a position in the list does not tell which device
      // a fan belongs to.
      return;
    }
    for (unsigned int fan = 0; fan < fans; ++fan) {
      if (f.device_get_fan_speed_rpm == nullptr) {
        // An empty entry keeps the fan in the list, so the fans after it hold their places.
        speeds.emplace_back();
        continue;
      }
      // NVML expects the caller to fill in the version and the fan index before the call.
      api::FanSpeedInfo info{api::kFanSpeedInfoVersion, fan, 0};
      if (api::Return result = f.device_get_fan_speed_rpm(device, &info); result != api::kSuccess) {
        brivane_log::debug(kNvmlTarget, "Companion: NVML gives no speed for fan {} of graphics processor {}: {}", fan,
                           index, result);
        speeds.emplace_back();
        continue;
      }
      speeds.emplace_back(info.speed);
    }
  });
  return speeds;
}

}  // namespace brivane_core::companion::readings

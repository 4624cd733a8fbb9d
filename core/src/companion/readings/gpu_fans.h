// The fans of NVIDIA graphics processors, for the fans reading: the set-up takes an Nvml of
// their own for them once per session, and every fans reading asks it for each fan's speed.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/src/companion/readings/fans.h"
#include "core/src/companion/readings/nvml.h"

namespace brivane_core::companion::readings {

inline constexpr std::string_view kFansTarget = "brivane_core::companion::readings::platform::fans";

// The Nvml for the fans, or none when NVML is not here (logged at Debug).
std::optional<Nvml> gpu_fans(std::span<const std::filesystem::path> folders);

// The speed of every fan of every NVIDIA processor, in device order and fan order within a
// device; a fan without a speed holds none. Empty without nvmlDeviceGetNumFans. Never fails.
std::vector<std::optional<double>> read_gpu_fans(const Nvml& nvml);

// The fans reading's graphics fans: the session's own Nvml, asked at every reading.
class NvmlFanSource final : public GpuFanSource {
 public:
  explicit NvmlFanSource(Nvml nvml) : nvml_(std::move(nvml)) {}
  std::vector<std::optional<double>> fan_speeds() override { return read_gpu_fans(nvml_); }

 private:
  Nvml nvml_;
};

}  // namespace brivane_core::companion::readings

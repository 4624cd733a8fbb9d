#include "core/sensors/src/frames/frame_counter.h"

#include <system_error>

#include "core/log-file/src/log.h"

namespace brivane_sensors::frames {

namespace sensors = brivane_core::sensors;

std::filesystem::path presentmon_path(const std::filesystem::path& program_dir) {
  return program_dir / kPresentMonFile;
}

FrameCounter::FrameCounter(std::filesystem::path program_dir) : presentmon_(presentmon_path(program_dir)) {}

sensors::Answer FrameCounter::frame_rate(std::uint32_t) {
  std::error_code error;
  if (!std::filesystem::exists(presentmon_, error)) {
    brivane_log::warn(kLogTarget, "Sensors: {} is missing", presentmon_.string());
    return sensors::NeedsSetup{sensors::SetupNeed::ReinstallHelper};
  }
  // PresentMon is not run yet: the rate cannot be told.
  return sensors::Unreadable{};
}

std::shared_ptr<FrameCounter> start_frames(const std::filesystem::path& program_dir) {
  return std::make_shared<FrameCounter>(program_dir);
}

}  // namespace brivane_sensors::frames

// FrameCounter: the frame rates of processes, measured by PresentMon shipped beside the
// helper. Made once per server run; every call is blocking and runs on the server's
// blocking pool.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "core/src/sensors/answer.h"

namespace brivane_sensors::frames {

inline constexpr std::string_view kLogTarget = "brivane_sensors::frames";
inline constexpr std::string_view kPresentMonFile = "PresentMon";

// PresentMon's place: beside the helper's program file.
std::filesystem::path presentmon_path(const std::filesystem::path& program_dir);

class FrameCounter {
 public:
  explicit FrameCounter(std::filesystem::path program_dir);
  FrameCounter(const FrameCounter&) = delete;
  FrameCounter& operator=(const FrameCounter&) = delete;

  const std::filesystem::path& presentmon() const { return presentmon_; }

  // The frame rate of one process: frames, no_frames, unreadable, or needs_setup
  // "reinstall_helper" while PresentMon is missing.
  brivane_core::sensors::Answer frame_rate(std::uint32_t process_id);

 private:
  std::filesystem::path presentmon_;
};

// The counter for the helper in `program_dir`.
std::shared_ptr<FrameCounter> start_frames(const std::filesystem::path& program_dir);

}  // namespace brivane_sensors::frames

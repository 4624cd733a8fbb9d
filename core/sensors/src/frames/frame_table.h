// FrameTable: the frames of one PresentMon run, per process, and the frame rates they give.
// Shared by the run's output reader, which adds frames, and the questions, which rate them;
// it has its own lock.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "core/src/sensors/answer.h"

namespace brivane_sensors::frames {

using Instant = std::chrono::steady_clock::time_point;

// Frames kept per process, and processes kept: within this of the row just added.
inline constexpr double kKeptMs = 10000;
// Frames counted: less than this before the newest frame of any process.
inline constexpr double kWindowMs = 1000;
// A process whose last frame is older than this shows no frames.
inline constexpr double kNoFramesAfterMs = 2000;

struct FrameRow {
  std::string swap_chain;   // the SwapChainAddress text as it came
  double cpu_start_ms = 0;  // CPUStartTimeInMs, on PresentMon's clock
};

class FrameTable {
 public:
  // One frame that arrived at `now`.
  void add(std::uint32_t process_id, FrameRow row, Instant now);

  // frames, or no_frames, for one process at `now`.
  brivane_core::sensors::Answer rate(std::uint32_t process_id, Instant now);

  std::size_t processes();

 private:
  std::mutex mutex_;
  std::optional<double> newest_ms_;
  Instant newest_arrived_{};
  std::map<std::uint32_t, std::deque<FrameRow>> rows_;
};

}  // namespace brivane_sensors::frames

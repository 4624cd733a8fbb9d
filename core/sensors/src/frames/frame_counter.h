// FrameCounter: the frame rates of processes, measured by PresentMon shipped beside the
// helper. PresentMon is started by the first frame-rate question, stopped when nobody asked
// for 10 s (an idle watchdog looks once a second), and after it failed to start or ended by
// itself it is not tried again for 30 s. Every call is blocking and runs on the server's
// blocking pool; stopping PresentMon waits for two processes under the counter's lock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <variant>

#include "core/sensors/src/frames/frame_table.h"
#include "core/src/sensors/answer.h"
#include "platform/spawned_process.h"

namespace brivane_sensors::frames {

inline constexpr std::string_view kLogTarget = "brivane_sensors::frames";
inline constexpr std::string_view kPresentMonFile = "PresentMon";
inline constexpr std::string_view kSessionName = "BRIVANE-Companion";
inline constexpr std::chrono::seconds kRestartWait{30};
inline constexpr std::chrono::seconds kIdleStop{10};
inline constexpr std::chrono::seconds kWatchdogPeriod{1};
// How long a stop waits for PresentMon, and for the command that ends its trace session.
inline constexpr std::chrono::seconds kStopWait{5};

// PresentMon's place: beside the helper's program file.
std::filesystem::path presentmon_path(const std::filesystem::path& program_dir);

struct FramesOptions {
  std::filesystem::path program_dir;
  std::shared_ptr<brivane_platform::ProcessLauncher> launcher;
  std::function<Instant()> now;
  // The watchdog's own thread; without it the owner calls check_idle().
  bool watchdog = true;
};

class FrameCounter {
 public:
  explicit FrameCounter(FramesOptions options);
  // Stops the watchdog and a running PresentMon.
  ~FrameCounter();
  FrameCounter(const FrameCounter&) = delete;
  FrameCounter& operator=(const FrameCounter&) = delete;

  const std::filesystem::path& presentmon() const { return presentmon_; }

  // The frame rate of one process: frames, no_frames, unreadable, or needs_setup
  // "reinstall_helper" while PresentMon is missing.
  brivane_core::sensors::Answer frame_rate(std::uint32_t process_id);

  // One look of the idle watchdog.
  void check_idle();

  // Whether PresentMon runs now.
  bool running();

 private:
  struct NotStarted {};
  struct Running {
    std::unique_ptr<brivane_platform::SpawnedProcess> child;
    std::shared_ptr<FrameTable> table;
  };
  struct StartFailed {
    Instant at;
  };
  using Run = std::variant<NotStarted, Running, StartFailed>;

  brivane_core::sensors::Answer start(Instant now);
  void stop_presentmon(Running& run);
  void watch(std::stop_token stop);

  const std::filesystem::path presentmon_;
  const std::shared_ptr<brivane_platform::ProcessLauncher> launcher_;
  const std::function<Instant()> now_;

  std::mutex mutex_;
  Run run_ = NotStarted{};
  Instant last_request_{};

  std::mutex watchdog_mutex_;
  std::condition_variable_any watchdog_wake_;
  std::jthread watchdog_;
};

// The counter for the helper in `program_dir`, with its watchdog running.
std::shared_ptr<FrameCounter> start_frames(const std::filesystem::path& program_dir);

}  // namespace brivane_sensors::frames

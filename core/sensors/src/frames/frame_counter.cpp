/*
 * Runs PresentMon on demand and answers frame rate questions from the table its output fills. The
 * first question starts the program, detached threads read its pipes, and a watchdog thread stops
 * it once questions cease. run_ moves between not started, running and start failed; it and
 * last_request_ are read and changed under mutex_. Stopping also happens under that lock, so a
 * question that arrives meanwhile waits for it to finish.
 */
#include "core/sensors/src/frames/frame_counter.h"

#include <system_error>
#include <vector>

#include "core/log-file/src/log.h"
#include "core/sensors/src/frames/presentmon_output.h"
#include "platform/thread_name.h"

namespace brivane_sensors::frames {

namespace sensors = brivane_core::sensors;

namespace {

std::int64_t whole_seconds(Instant::duration elapsed) {
  // Truncates, so 4.9 s counts as 4 and a limit is met only after its full number of seconds.
  return std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
}

}  // namespace

std::filesystem::path presentmon_path(const std::filesystem::path& program_dir) {
  return program_dir / kPresentMonFile;
}

FrameCounter::FrameCounter(FramesOptions options)
    : presentmon_(presentmon_path(options.program_dir)),
      launcher_(std::move(options.launcher)),
      now_(std::move(options.now)) {
  // Started in the body, when the members that watch uses are already built. The thread keeps this
  // pointer, so the object must stay where it is.
  if (options.watchdog) watchdog_ = std::jthread([this](std::stop_token stop) { watch(std::move(stop)); });
}

FrameCounter::~FrameCounter() {
  // Joined before mutex_ is taken: check_idle needs that mutex, and joining while holding it could
  // block forever.
  if (watchdog_.joinable()) {
    watchdog_.request_stop();
    watchdog_.join();
  }
  std::lock_guard lock(mutex_);
  if (auto* running = std::get_if<Running>(&run_)) {
    Running run = std::move(*running);
    run_ = NotStarted{};
    stop_presentmon(run);
  }
}

bool FrameCounter::running() {
  std::lock_guard lock(mutex_);
  return std::holds_alternative<Running>(run_);
}

sensors::Answer FrameCounter::frame_rate(std::uint32_t process_id) {
  std::lock_guard lock(mutex_);
  const Instant now = now_();
  if (auto* running = std::get_if<Running>(&run_)) {
    auto ended = running->child->has_ended();
    // Failing to learn the child's state is treated like its end.
    if (!ended || *ended) {
      brivane_log::warn(kLogTarget, "Sensors: PresentMon ended by itself; it starts again in {} s",
                        kRestartWait.count());
      Running old = std::move(*running);
      // The failure is stamped with this call's time, so the check below also applies to this
      // question and the restart waits.
      run_ = StartFailed{now};
      stop_presentmon(old);
    }
  }
  if (auto* failed = std::get_if<StartFailed>(&run_)) {
    if (whole_seconds(now - failed->at) < kRestartWait.count()) return sensors::Unreadable{};
  }
  if (!std::holds_alternative<Running>(run_)) {
    // A missing program leaves run_ as it was, so the next question looks for the file again
    // without a restart wait.
    if (auto answer = start(now); !std::holds_alternative<sensors::Counting>(answer)) return answer;
  }
  auto& running = std::get<Running>(run_);
  // Questions answered before this point do not count as use. A fresh start is covered too,
  // because the lock is held until the time is set.
  last_request_ = now;
  return running.table->rate(process_id, now);
}

// Counting stands for "started" here; any other answer is the question's.
sensors::Answer FrameCounter::start(Instant now) {
  std::error_code error;
  // With the error code, exists does not throw; a failed lookup gives false and is answered as a
  // missing file.
  if (!std::filesystem::exists(presentmon_, error)) {
    brivane_log::warn(kLogTarget, "Sensors: {} is missing", presentmon_.string());
    return sensors::NeedsSetup{sensors::SetupNeed::ReinstallHelper};
  }
  const std::vector<std::string> arguments = {presentmon_.string(),      "--output_stdout", "--no_console_stats",
                                              "--stop_existing_session", "--session_name",  std::string(kSessionName),
                                              "--no_track_display",      "--no_track_gpu",  "--no_track_input"};
  auto child = launcher_->start(arguments, brivane_platform::ChildStreams::Capture);
  if (!child) {
    brivane_log::warn(kLogTarget, "Sensors: PresentMon cannot start: {}; it is tried again in {} s", child.error().text,
                      kRestartWait.count());
    run_ = StartFailed{now};
    return sensors::Unreadable{};
  }
  brivane_log::info(kLogTarget, "Sensors: PresentMon started, process {}", (*child)->pid());
  auto table = std::make_shared<FrameTable>();
  // The readers end when PresentMon's pipes close; nobody waits for them.
  std::thread([table, output = (*child)->take_output(), now = now_]() mutable {
    brivane_platform::set_current_thread_name("brivane-frames");
    if (output) read_presentmon_output(*output, *table, now);
  }).detach();
  std::thread([errors = (*child)->take_errors()]() mutable {
    brivane_platform::set_current_thread_name("brivane-frames");
    if (errors) read_presentmon_errors(*errors);
  }).detach();
  run_ = Running{std::move(*child), std::move(table)};
  return sensors::Counting{};
}

// Called with mutex_ held and with the run already moved out of run_. The child is ended first;
// then a second, short PresentMon call ends the named trace session, which can outlast the process
// that opened it.
void FrameCounter::stop_presentmon(Running& run) {
  run.child->end_group();
  if (auto ended = run.child->wait(kStopWait); !ended) {
    brivane_log::warn(kLogTarget, "Sensors: PresentMon did not end: {}", ended.error().text);
  }
  auto session = launcher_->start(
      {presentmon_.string(), "--terminate_existing_session", "--session_name", std::string(kSessionName)},
      brivane_platform::ChildStreams::Discard);
  if (!session) {
    brivane_log::warn(kLogTarget, "Sensors: PresentMon's trace session was not ended: {}", session.error().text);
  } else {
    // The cleanup process gets the same time limit; if the wait fails, its group is ended and
    // waited for once more.
    if (!(*session)->wait(kStopWait)) {
      (*session)->end_group();
      (void)(*session)->wait(kStopWait);
    }
    brivane_log::info(kLogTarget, "Sensors: PresentMon stopped");
  }
  run.child.reset();
  run.table.reset();
}

void FrameCounter::check_idle() {
  std::lock_guard lock(mutex_);
  auto* running = std::get_if<Running>(&run_);
  // Checked under the lock, so a question that came in just before has already renewed
  // last_request_ and keeps the program running.
  if (running == nullptr || whole_seconds(now_() - last_request_) < kIdleStop.count()) return;
  brivane_log::info(kLogTarget, "Sensors: nobody asked for a frame rate for {} s; stopping PresentMon",
                    kIdleStop.count());
  Running run = std::move(*running);
  run_ = NotStarted{};
  stop_presentmon(run);
}

void FrameCounter::watch(std::stop_token stop) {
  brivane_platform::set_current_thread_name("brivane-frames");
  std::unique_lock lock(watchdog_mutex_);
  while (!stop.stop_requested()) {
    // The predicate is constantly false, so the wait ends by timeout or by a stop request and
    // returns false either way; the next line tells the two apart.
    if (watchdog_wake_.wait_for(lock, stop, kWatchdogPeriod, [] { return false; })) break;
    if (stop.stop_requested()) break;
    // check_idle may spend a long time stopping the program, so this mutex is held for the wait
    // alone.
    lock.unlock();
    check_idle();
    lock.lock();
  }
}

std::shared_ptr<FrameCounter> start_frames(const std::filesystem::path& program_dir) {
  return std::make_shared<FrameCounter>(FramesOptions{
      .program_dir = program_dir,
      .launcher = brivane_platform::system_process_launcher(),
      .now = [] { return std::chrono::steady_clock::now(); },
  });
}

}  // namespace brivane_sensors::frames

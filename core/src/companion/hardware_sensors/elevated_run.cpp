/*
 * Starts the helper through an Elevation, waits for it once and turns the result of both steps
 * into one ElevatedOutcome. A run that outlasts the limit hands its process back to the caller; in
 * the other cases the handle is dropped on return.
 */
#include "core/src/companion/hardware_sensors/elevated_run.h"

#include <fmt/format.h>

#include <algorithm>

namespace brivane_core::companion {
namespace {

constexpr std::chrono::milliseconds kLongestWait{4294967294};

ElevatedRun failed(std::string text) {
  return ElevatedRun{ElevatedOutcome{ElevatedOutcome::Kind::Failed, std::move(text)}, nullptr};
}

}  // namespace

ElevatedRun run_helper_elevated(brivane_platform::Elevation& elevation, const std::string& program,
                                const std::string& command, std::chrono::milliseconds limit) {
  auto started = elevation.start(program, command);
  if (!started) {
    if (started.error().declined) return ElevatedRun{ElevatedOutcome{ElevatedOutcome::Kind::Declined, {}}, nullptr};
    return failed(fmt::format("the helper cannot run: {}", started.error().text));
  }
  std::unique_ptr<brivane_platform::ElevatedProcess> process = std::move(*started);
  if (!process) return failed("Linux started no process for the helper");

  // A limit of 300 s passes through unchanged; only one above the cap is shortened.
  auto end = process->wait_for(std::min(limit, kLongestWait));
  if (!end) return failed("the helper's end could not be told");
  // The wait has three answers: an error, a success without an exit when the time is up, or the
  // exit itself.
  if (!*end) {
    auto run = failed(fmt::format("the helper's {} did not end within {}s", command,
                                  std::chrono::duration_cast<std::chrono::seconds>(limit).count()));
    run.still_running = std::move(process);
    return run;
  }
  // Checked before the code, since a refusal can come with a nonzero code and would otherwise be
  // reported as Failed.
  if ((*end)->declined) return ElevatedRun{ElevatedOutcome{ElevatedOutcome::Kind::Declined, {}}, nullptr};
  if ((*end)->code == 0) return ElevatedRun{ElevatedOutcome{ElevatedOutcome::Kind::Done, {}}, nullptr};
  return failed(fmt::format("the helper's {} exited with {}; setup.log in its install directory says why", command,
                            (*end)->code));
}

}  // namespace brivane_core::companion

// Running the sensors helper elevated with one command word ("install", "uninstall") and
// waiting for it within a limit.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/elevation.h"

namespace brivane_core::companion {

struct ElevatedOutcome {
  enum class Kind : std::uint8_t { Done, Declined, Failed };
  Kind kind = Kind::Done;
  std::string text;  // Failed: why
  friend bool operator==(const ElevatedOutcome&, const ElevatedOutcome&) = default;
};

struct ElevatedRun {
  ElevatedOutcome outcome;
  // The helper, when it had not ended within the limit: it is left running, and whoever
  // holds this can tell when it ends.
  std::unique_ptr<brivane_platform::ElevatedProcess> still_running;
};

// Starts `program` with `command` elevated and waits for it up to `limit` (at most
// 4294967294 ms). Blocks its thread. Outcomes: Done for exit code 0; Declined when the user
// refused the prompt; Failed with "the helper cannot run: {}", "Linux started no process
// for the helper", "the helper's {} exited with {}; setup.log in its install directory says
// why", "the helper's {} did not end within {}s" or "the helper's end could not be told".
ElevatedRun run_helper_elevated(brivane_platform::Elevation& elevation, const std::string& program,
                                const std::string& command, std::chrono::milliseconds limit);

}  // namespace brivane_core::companion

// A scripted administrator run: each start records its program and argument and gives a
// process whose end the test decides (end_run, time_out_run), or fails as the test said.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/elevation.h"

namespace brivane_platform::testing {

class ScriptedElevation final : public Elevation {
 public:
  // The next start fails this way.
  void fail_next_start(ElevatedStartFailure failure);
  // The process started last ends with `exit`; its wait returns.
  void end_run(ElevatedExit exit);
  // The wait of the process started last gives up (the process runs on until end_run).
  void time_out_run();
  // The next wait of the process started last fails with `text`.
  void fail_wait(std::string text);

  // Waits (at most 10 s of real time) until `count` starts were made.
  bool wait_for_starts(std::size_t count) const;
  // Each start's program and argument.
  std::vector<std::pair<std::string, std::string>> starts() const;
  // The waits that were made with a limit, in milliseconds.
  std::vector<std::chrono::milliseconds> limits() const;

  std::expected<std::unique_ptr<ElevatedProcess>, ElevatedStartFailure> start(const std::string& program,
                                                                              const std::string& argument) override;

 private:
  class Process;
  struct Run {
    std::optional<ElevatedExit> exit;
    bool time_out = false;
    std::optional<std::string> wait_error;
  };

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::optional<ElevatedStartFailure> next_failure_;
  std::vector<std::pair<std::string, std::string>> starts_;
  std::vector<std::chrono::milliseconds> limits_;
  std::shared_ptr<Run> last_;
};

}  // namespace brivane_platform::testing

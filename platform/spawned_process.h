// Child programs that a process starts and ends itself: an absolute program path and its
// arguments (no shell), no standard input, its two output streams as pipes the caller reads
// on threads of its own, a process group of its own so that ending it ends whatever it
// started, and a wait that is always bounded.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/os_error.h"

namespace brivane_platform {

// The read end of a pipe; blocking reads. Dropping it closes it.
class ReadPipe {
 public:
  virtual ~ReadPipe() = default;
  // Up to buffer.size() bytes; 0 at the end.
  virtual std::expected<std::size_t, OsError> read(std::span<char> buffer) = 0;
};

class SpawnedProcess {
 public:
  // Dropping it leaves the child alone (end_group and wait first); the pipes not taken close.
  virtual ~SpawnedProcess() = default;

  virtual std::uint32_t pid() const = 0;
  // The pipes of its standard output and error, once each (none after the first call, or
  // when they were not asked for).
  virtual std::unique_ptr<ReadPipe> take_output() = 0;
  virtual std::unique_ptr<ReadPipe> take_errors() = 0;

  // Whether it has ended, without waiting (an ended child is reaped here).
  virtual std::expected<bool, OsError> has_ended() = 0;
  // Kills its whole process group at once; an error (a group already gone) is ignored.
  virtual void end_group() = 0;
  // Waits at most `limit` for it to end and reaps it: its exit code (128 plus the signal that
  // ended it), or an error, ETIMEDOUT when the limit passed first.
  virtual std::expected<std::uint32_t, OsError> wait(std::chrono::milliseconds limit) = 0;
};

// Where a child's standard output and error go (its input is always /dev/null).
enum class ChildStreams : std::uint8_t {
  Capture,  // pipes, taken with take_output() and take_errors()
  Discard,  // /dev/null
  Inherit,  // this process's own
};

class ProcessLauncher {
 public:
  virtual ~ProcessLauncher() = default;
  // argv[0] must be an absolute path.
  virtual std::expected<std::unique_ptr<SpawnedProcess>, OsError> start(const std::vector<std::string>& argv,
                                                                        ChildStreams streams) = 0;
};

std::shared_ptr<ProcessLauncher> system_process_launcher();

}  // namespace brivane_platform

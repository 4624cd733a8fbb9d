// Starting a program for the platform backends: posix_spawn in a process group of its own,
// standard input from /dev/null, standard output optionally into a pipe; and waiting for
// a started program with a time limit (through a pidfd, so no thread spins).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace brivane_platform::linux_backend {

struct Spawned {
  pid_t pid = -1;
  UniqueFd output;  // the read end of the standard output's pipe, if asked for
};

// argv[0] is the program's path. The errno on failure.
std::expected<Spawned, int> spawn_program(const std::vector<std::string>& argv, bool capture_output);

// How a program ended: its exit code, or 128 plus the signal that ended it.
struct ProgramEnd {
  std::uint32_t code = 0;
};

// Waits up to `limit` for `pid` (a child of this process) and reaps it: its end, none while
// it runs, or the errno of a failed wait.
std::expected<std::optional<ProgramEnd>, int> wait_program(pid_t pid, std::chrono::milliseconds limit);

// Reads at most `limit` bytes from `descriptor` until its end, then closes it.
std::expected<std::string, int> read_to_end(UniqueFd descriptor, std::size_t limit);

}  // namespace brivane_platform::linux_backend

// Starting a program with arguments and waiting for its end, as the welcome window starts
// the user's browser ($BROWSER) with the sign-in address and reaps it later.
//
// On Linux: posix_spawnp (a name without a slash is looked up in $PATH, a path is started
// as it is), standard input from /dev/null; the wait blocks on waitpid.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "platform/os_error.h"

namespace brivane_platform {

// A started program. Destroying it neither waits for nor stops the program; a program that
// is never waited for stays a zombie until this process ends.
class ChildProgram {
 public:
  virtual ~ChildProgram() = default;
  // Blocks until the program ends: its exit code (128 plus the signal when a signal ended
  // it), or the system's error when its end cannot be told. Call at most once.
  virtual std::expected<std::uint32_t, OsError> wait() = 0;
};

class ChildPrograms {
 public:
  virtual ~ChildPrograms() = default;
  // Starts `program` (its whole text is the program: no splitting, no shell) with exactly
  // `arguments`, no more.
  virtual std::expected<std::unique_ptr<ChildProgram>, OsError> start(const std::string& program,
                                                                      const std::vector<std::string>& arguments) = 0;
};

std::shared_ptr<ChildPrograms> system_child_programs();

}  // namespace brivane_platform

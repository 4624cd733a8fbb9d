// Named mutexes shared with other programs on the same computer, through which the sensors
// helper takes turns on a hardware bus with other hardware-monitoring programs.
//
// On Linux each name is a lock file in the helper's root-owned runtime folder, held with
// flock: the kernel drops a holder's lock when it ends, so an abandoned mutex is simply free.
// A wait polls the lock until its limit.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <string_view>

#include "platform/blocking_clock.h"
#include "platform/os_error.h"

namespace brivane_platform {

enum class MutexWaitOutcome : std::uint8_t {
  Acquired,
  Abandoned,  // its last owner ended while holding it; now held by the caller
  TimedOut,
  Failed,
};

struct MutexWait {
  MutexWaitOutcome outcome = MutexWaitOutcome::Failed;
  OsError error;  // for Failed
};

class NamedMutex {
 public:
  virtual ~NamedMutex() = default;
  virtual MutexWait wait(std::chrono::milliseconds limit) = 0;
  virtual void release() = 0;
};

class GlobalMutexes {
 public:
  virtual ~GlobalMutexes() = default;
  // Opens the mutex of that name, creating it when no program has yet.
  virtual std::expected<std::unique_ptr<NamedMutex>, OsError> open(std::string_view name) = 0;
};

// How often a wait tries the lock again.
inline constexpr std::chrono::milliseconds kMutexPoll{5};

// Lock files in `folder`, which must belong to the effective user and be writable by nobody
// else. A name's part after its last backslash names the file ("Global\Access_PCI" is
// "Access_PCI.lock").
std::shared_ptr<GlobalMutexes> lock_file_mutexes(std::filesystem::path folder, std::shared_ptr<BlockingClock> clock);

// The helper's runtime folder ($RUNTIME_DIRECTORY when absolute, else the folder of its
// socket), on the system's clock.
std::shared_ptr<GlobalMutexes> system_global_mutexes();

}  // namespace brivane_platform

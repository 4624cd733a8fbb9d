// The lock file that keeps a second process of the same data folder from running: an
// exclusive advisory lock over the whole file (flock), taken without waiting and held for as
// long as the file stays open. The descriptor is close-on-exec, so a program the app starts
// never inherits the lock.
#pragma once

#include <expected>
#include <filesystem>

#include "platform/os_error.h"

namespace brivane_platform {

class InstanceLock {
 public:
  // Opens the file for writing, making it (mode 0600) when it is missing; never writes to it.
  static std::expected<InstanceLock, OsError> open(const std::filesystem::path& path);

  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();  // closing the file lets go of the lock

  // One attempt: true when this file now holds the lock, false when another open file (of
  // this process or another) holds it, or the system's error.
  std::expected<bool, OsError> try_lock();

 private:
  explicit InstanceLock(int descriptor) : descriptor_(descriptor) {}

  int descriptor_ = -1;
};

}  // namespace brivane_platform

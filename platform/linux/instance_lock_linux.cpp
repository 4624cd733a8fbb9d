/*
 * Guards a file with an exclusive advisory flock held through one owned descriptor: opening
 * creates the file if needed, try_lock asks without waiting, and closing the descriptor gives the
 * lock up.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/instance_lock.h"

namespace brivane_platform {

std::expected<InstanceLock, OsError> InstanceLock::open(const std::filesystem::path& path) {
  int descriptor = -1;
  do {
    // O_CLOEXEC keeps a program started by exec from inheriting the descriptor, which would hold
    // the lock beyond this object's life.
    descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) return std::unexpected(os_error(errno));
  return InstanceLock(descriptor);
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    // Closing first gives up a lock held here before the other descriptor is taken over.
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

InstanceLock::~InstanceLock() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

std::expected<bool, OsError> InstanceLock::try_lock() {
  int result = -1;
  do {
    result = ::flock(descriptor_, LOCK_EX | LOCK_NB);
  } while (result < 0 && errno == EINTR);
  if (result == 0) return true;
  // The lock is held through another open of the file, possibly in this same process: an answer,
  // not an error.
  if (errno == EWOULDBLOCK) return false;
  return std::unexpected(os_error(errno));
}

}  // namespace brivane_platform

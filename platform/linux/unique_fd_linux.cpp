/*
 * Closes the descriptors that UniqueFd owns, silently or with the error reported.
 */
#include <unistd.h>

#include <cerrno>

#include "platform/unique_fd.h"

namespace brivane_platform {

void UniqueFd::reset(int fd) noexcept {
  if (fd_ >= 0 && fd_ != fd) ::close(fd_);
  fd_ = fd;
}

int UniqueFd::close() noexcept {
  if (fd_ < 0) return 0;
  // fd_ is cleared first, so a failed close is not repeated on a number that may by then belong to
  // another file.
  const int result = ::close(std::exchange(fd_, -1));
  return result != 0 && errno != EINTR ? errno : 0;
}

}  // namespace brivane_platform

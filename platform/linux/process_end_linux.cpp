/*
 * Waits on a pidfd, which becomes readable when its process ends, so the process need not be a
 * child of the caller. True means it ended or no such process exists; false means the time ran
 * out.
 */
#include "platform/process_end.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace brivane_platform {

std::expected<bool, std::error_code> wait_for_process_end(std::uint32_t pid, std::chrono::milliseconds limit) {
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
  if (pidfd < 0) {
    if (errno == ESRCH) return true;
    return std::unexpected(std::error_code(errno, std::system_category()));
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd wait{pidfd, POLLIN, 0};
    // A passed deadline gives 0, which still checks once; a negative timeout would wait forever.
    const int ready = ::poll(&wait, 1, static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 1'000'000)));
    if (ready < 0 && errno == EINTR) continue;
    // close() may overwrite errno.
    const int saved = errno;
    ::close(pidfd);
    if (ready < 0) return std::unexpected(std::error_code(saved, std::system_category()));
    return ready > 0;
  }
}

}  // namespace brivane_platform

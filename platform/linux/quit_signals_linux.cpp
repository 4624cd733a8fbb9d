/*
 * Turns SIGTERM and SIGINT into bytes on a non-blocking pipe, so that a quit request can be waited
 * for on a descriptor. The first call of quit_signal_descriptor makes the pipe and installs the
 * handler; drain_quit_signals then empties it.
 */
#include "platform/quit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace brivane_platform {

namespace {

std::atomic<int> write_end{-1};

void on_quit_signal(int) {
  // The handler may interrupt code that is about to look at errno, so write must not leave its own
  // value there.
  const int saved = errno;
  const char byte = 1;
  // A full pipe already holds a request; nothing is lost by dropping this one.
  (void)!::write(write_end.load(), &byte, 1);
  errno = saved;
}

}  // namespace

std::expected<int, std::error_code> quit_signal_descriptor() {
  static std::once_flag once;
  static int read_end = -1;
  static std::error_code failure;
  std::call_once(once, [] {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
      failure = std::error_code(errno, std::system_category());
      return;
    }
    // Stored before sigaction, so that the handler finds the pipe from its first run.
    write_end.store(ends[1]);
    struct sigaction action {};
    action.sa_handler = on_quit_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGTERM, &action, nullptr) != 0 || ::sigaction(SIGINT, &action, nullptr) != 0) {
      failure = std::error_code(errno, std::system_category());
      return;
    }
    read_end = ends[0];
  });
  if (read_end < 0) return std::unexpected(failure);
  return read_end;
}

int drain_quit_signals(int descriptor) {
  int count = 0;
  char buffer[64];
  for (;;) {
    const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
    if (got > 0) {
      count += static_cast<int>(got);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    // An empty pipe ends here with EAGAIN; three signals since the last drain give 3.
    return count;
  }
}

}  // namespace brivane_platform

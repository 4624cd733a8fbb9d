/*
 * Starts a program with posix_spawn, reads its output through a pipe and waits for its end within
 * a time limit. A caller spawns first, reads the output if it asked for it, then waits on the pid.
 * Errors are plain errno values, and a child stays unreaped until wait_program sees its end.
 */
#include "platform/linux/spawn_program.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

extern char** environ;

namespace brivane_platform::linux_backend {
namespace {

ProgramEnd end_of(int status) {
  if (WIFEXITED(status)) return ProgramEnd{static_cast<std::uint32_t>(WEXITSTATUS(status))};
  // Exit code 3 gives 3; death by SIGKILL, signal 9, gives 137. Without WUNTRACED, waitpid reports
  // no stopped children, so what did not exit was ended by a signal.
  return ProgramEnd{128u + static_cast<std::uint32_t>(WTERMSIG(status))};
}

// The child's end without waiting: none while it runs.
std::expected<std::optional<ProgramEnd>, int> reap(pid_t pid) {
  int status = 0;
  pid_t got = 0;
  do {
    got = ::waitpid(pid, &status, WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return std::unexpected(errno);
  if (got == 0) return std::optional<ProgramEnd>{};
  return std::optional<ProgramEnd>(end_of(status));
}

}  // namespace

std::expected<Spawned, int> spawn_program(const std::vector<std::string>& argv, bool capture_output) {
  std::vector<char*> args;
  // The pointers lead into argv's strings, which outlive the call; the cast only fits the C
  // signature.
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  int pipe_ends[2] = {-1, -1};
  // Close-on-exec keeps the pipe's own descriptors out of the started program; the dup2 copy on
  // standard output does not carry the flag.
  if (capture_output && ::pipe2(pipe_ends, O_CLOEXEC) != 0) return std::unexpected(errno);
  UniqueFd read_end(pipe_ends[0]);
  UniqueFd write_end(pipe_ends[1]);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (capture_output) posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDOUT_FILENO);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 means a new group whose number is the child's pid.
  posix_spawnattr_setpgroup(&attributes, 0);

  pid_t pid = -1;
  const int result = ::posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The parent's write end must close, or reading would never reach the end of the output.
  write_end.reset();
  // posix_spawn returns the error number itself and does not promise to set errno.
  if (result != 0) return std::unexpected(result);
  return Spawned{pid, std::move(read_end)};
}

std::expected<std::optional<ProgramEnd>, int> wait_program(pid_t pid, std::chrono::milliseconds limit) {
  auto ended = reap(pid);
  // A limit of zero or less makes this a single check without waiting.
  if (!ended || *ended || limit.count() <= 0) return ended;

  // A pidfd becomes readable when its process ends, which lets poll() do the waiting.
  const UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!pidfd) return std::unexpected(errno);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd wait{pidfd.get(), POLLIN, 0};
    // The cap keeps the value within an int; when a longer limit remains, the loop polls again for
    // the rest.
    const int n = ::poll(&wait, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 1'000'000)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errno);
    if (n > 0) break;
  }
  // One last check serves both ways out of the loop: it reaps an ended child, or gives none after
  // a timeout.
  return reap(pid);
}

std::expected<std::string, int> read_to_end(UniqueFd descriptor, std::size_t limit) {
  std::string out;
  char buffer[1024];
  while (out.size() < limit) {
    // The request shrinks near the limit: with 4096 allowed and 4000 held, at most 96 bytes are
    // asked for.
    const ssize_t n = ::read(descriptor.get(), buffer, std::min(sizeof buffer, limit - out.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errno);
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace brivane_platform::linux_backend

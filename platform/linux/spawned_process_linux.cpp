/*
 * Launches programs by absolute path and hands back an object for following each one: its pipes,
 * its end and its process group. The launcher creates the pipes, spawns the child and passes the
 * read ends on to that object, from which a caller may take them. has_ended() and wait() both reap
 * through one helper that stores the exit code, and later calls answer from it. With captured
 * streams the caller should drain both pipes, as a child blocked on a full pipe does not end.
 */
#include "platform/spawned_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

extern char** environ;

namespace brivane_platform {
namespace {

// Owns the descriptor and closes it on destruction. A read of 0 bytes into a non-empty buffer
// means the writers have closed their ends.
class FdPipe final : public ReadPipe {
 public:
  explicit FdPipe(int fd) : fd_(fd) {}
  ~FdPipe() override { ::close(fd_); }
  std::expected<std::size_t, OsError> read(std::span<char> buffer) override {
    for (;;) {
      ssize_t n = ::read(fd_, buffer.data(), buffer.size());
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return std::unexpected(os_error(errno));
    }
  }

 private:
  int fd_;
};

std::uint32_t end_code(int status) {
  if (WIFEXITED(status)) return static_cast<std::uint32_t>(WEXITSTATUS(status));
  // A child ended by SIGTERM, signal 15, gives 143.
  return 128u + static_cast<std::uint32_t>(WTERMSIG(status));
}

class Child final : public SpawnedProcess {
 public:
  Child(pid_t pid, int output, int errors) : pid_(pid), output_(output), errors_(errors) {}
  // Closes only the pipes nobody took; the process itself is neither ended nor reaped here.
  ~Child() override {
    if (output_ >= 0) ::close(output_);
    if (errors_ >= 0) ::close(errors_);
  }

  std::uint32_t pid() const override { return static_cast<std::uint32_t>(pid_); }

  std::unique_ptr<ReadPipe> take_output() override { return take(output_); }
  std::unique_ptr<ReadPipe> take_errors() override { return take(errors_); }

  std::expected<bool, OsError> has_ended() override {
    // Once reaped, the pid no longer names this child, and another waitpid would fail with ECHILD.
    if (code_) return true;
    auto reaped = reap();
    if (!reaped) return std::unexpected(reaped.error());
    return *reaped;
  }

  void end_group() override {
    // The negative pid addresses the whole group, which the child leads since its start, so its
    // descendants in that group end too. After reaping, the number may belong to others, hence the
    // test.
    if (!code_) ::kill(-pid_, SIGKILL);
  }

  std::expected<std::uint32_t, OsError> wait(std::chrono::milliseconds limit) override {
    // A child that was already reaped answers at once, whatever the limit.
    if (code_) return *code_;
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (pidfd < 0) {
      // Without a pidfd there is nothing to poll, but a child that has already ended can still
      // give its code.
      auto reaped = reap();
      if (reaped && *reaped) return *code_;
      return std::unexpected(os_error(errno));
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      // Reaping comes before the time check, so even a limit of 0 finds a child that has already
      // ended.
      auto reaped = reap();
      if (!reaped) {
        ::close(pidfd);
        return std::unexpected(reaped.error());
      }
      if (*reaped) break;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        ::close(pidfd);
        // The child keeps running after a timeout; the caller may wait again or call end_group().
        return std::unexpected(os_error(ETIMEDOUT));
      }
      pollfd ready{pidfd, POLLIN, 0};
      // A poll that times out or is interrupted just goes round again, where the end and the time
      // left are checked anew.
      if (::poll(&ready, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 1'000'000))) < 0 && errno != EINTR) {
        // Kept before close() can overwrite errno.
        const int code = errno;
        ::close(pidfd);
        return std::unexpected(os_error(code));
      }
    }
    ::close(pidfd);
    return *code_;
  }

 private:
  static std::unique_ptr<ReadPipe> take(int& fd) {
    if (fd < 0) return nullptr;
    // Leaving -1 behind moves ownership to the pipe object: the destructor skips it, and a second
    // take gives null.
    return std::make_unique<FdPipe>(std::exchange(fd, -1));
  }

  // True once the child has ended (and is reaped).
  std::expected<bool, OsError> reap() {
    int status = 0;
    pid_t got = 0;
    do {
      got = ::waitpid(pid_, &status, WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return std::unexpected(os_error(errno));
    if (got == 0) return false;
    // The only place where code_ is set, so it has a value exactly when the child has been reaped.
    code_ = end_code(status);
    return true;
  }

  pid_t pid_;
  int output_;
  int errors_;
  std::optional<std::uint32_t> code_;
};

class Launcher final : public ProcessLauncher {
 public:
  std::expected<std::unique_ptr<SpawnedProcess>, OsError> start(const std::vector<std::string>& argv,
                                                                ChildStreams streams) override {
    const bool capture = streams == ChildStreams::Capture;
    // posix_spawn does not search PATH, and a relative path would depend on the current directory.
    if (argv.empty() || !argv[0].starts_with('/')) return std::unexpected(os_error(EINVAL, "no absolute program path"));
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    // Without capture the ends stay -1, which Child reads as no pipe.
    int output[2] = {-1, -1};
    int errors[2] = {-1, -1};
    if (capture) {
      if (::pipe2(output, O_CLOEXEC) != 0) return std::unexpected(os_error(errno));
      if (::pipe2(errors, O_CLOEXEC) != 0) {
        // The first pipe is already open here and has no owner yet, so it is closed by hand.
        const int code = errno;
        ::close(output[0]);
        ::close(output[1]);
        return std::unexpected(os_error(code));
      }
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (capture) {
      // The copies made by dup2 stay open in the program, while the originals close on exec.
      posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
      posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
    } else if (streams == ChildStreams::Discard) {
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child leader of a new group, which end_group() relies on.
    posix_spawnattr_setpgroup(&attributes, 0);

    pid_t pid = -1;
    const int result = ::posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The parent gives up its write ends whether or not the spawn worked; otherwise readers would
    // never see the end of the streams.
    if (capture) {
      ::close(output[1]);
      ::close(errors[1]);
    }
    if (result != 0) {
      if (capture) {
        ::close(output[0]);
        ::close(errors[0]);
      }
      return std::unexpected(os_error(result));
    }
    // From here the Child owns both read ends.
    return std::make_unique<Child>(pid, output[0], errors[0]);
  }
};

}  // namespace

std::shared_ptr<ProcessLauncher> system_process_launcher() { return std::make_shared<Launcher>(); }

}  // namespace brivane_platform

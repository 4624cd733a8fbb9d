/*
 * Runs child programs for tests: environment and arguments are laid out first, then fork and exec
 * follow, with the child's output on a pipe that read_line() drains through a buffer. A failed
 * pipe or fork leaves started() false, while a failed exec shows only as the end of output. The
 * private bus is such a child, and the first line it prints becomes the address.
 */
#include "platform/testing/test_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

extern char** environ;

namespace brivane_platform::testing {

TestProcess::TestProcess(std::vector<std::string> argv, const Environment& environment) {
  // Keyed by name so that an override replaces the inherited value instead of adding a duplicate.
  // Entries split at the first '=', so "A=b=c" gives A the value "b=c".
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    const auto equals = text.find('=');
    if (equals != std::string_view::npos) variables[std::string(text.substr(0, equals))] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : environment) variables[name] = value;
  std::vector<std::string> env_texts;
  for (const auto& [name, value] : variables) {
    std::string text = name;
    text += '=';
    text += value;
    env_texts.push_back(std::move(text));
  }
  std::vector<char*> envp;
  // Pointers are taken only once env_texts has stopped growing, since a reallocation would move
  // short strings.
  for (auto& text : env_texts) envp.push_back(text.data());
  envp.push_back(nullptr);
  std::vector<char*> args;
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);

  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return;
  UniqueFd read_end(pipe_fds[0]);
  UniqueFd write_end(pipe_fds[1]);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) return;
  if (pid == 0) {
    // Only async-signal-safe calls until exec. The child ends with the test, even one that
    // crashed.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, no death signal would come; a changed parent id
    // reveals that.
    if (::getppid() != parent) ::_exit(127);
    ::dup2(write_end.get(), STDOUT_FILENO);
    ::execvpe(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  // While the parent held a write end, read_line() would never see the end of output.
  write_end.reset();
  pid_ = pid;
  stdout_ = std::move(read_end);
}

TestProcess::~TestProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

std::optional<std::string> TestProcess::read_line(std::chrono::milliseconds limit) {
  if (!stdout_) return std::nullopt;
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // The buffer is searched first: "a\nb\n" from one read gives "a" now and "b" on the next call
    // without polling. The deadline is fixed above, so partial lines do not extend it.
    if (const auto newline = buffered_.find('\n'); newline != std::string::npos) {
      std::string line = buffered_.substr(0, newline);
      buffered_.erase(0, newline + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd entry{stdout_.get(), POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char chunk[4096];
    const ssize_t n = ::read(stdout_.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    buffered_.append(chunk, static_cast<std::size_t>(n));
  }
}

// Members are destroyed in reverse order, so the daemon ends before the folder holding its socket
// is deleted.
PrivateSessionBus::PrivateSessionBus() {
  const std::string socket = (folder_ / "bus").native();
  daemon_.emplace(std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
                                           "--address=unix:path=" + socket});
  if (!daemon_->started()) return;
  if (auto line = daemon_->read_line()) address_ = *line;
}

}  // namespace brivane_platform::testing

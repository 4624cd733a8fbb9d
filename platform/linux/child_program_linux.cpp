#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/child_program.h"

extern char** environ;

namespace brivane_platform {
namespace {

class LinuxChildProgram final : public ChildProgram {
 public:
  explicit LinuxChildProgram(pid_t pid) : pid_(pid) {}

  std::expected<std::uint32_t, OsError> wait() override {
    int status = 0;
    pid_t got = 0;
    do {
      got = ::waitpid(pid_, &status, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return std::unexpected(os_error(errno));
    if (WIFEXITED(status)) return static_cast<std::uint32_t>(WEXITSTATUS(status));
    return 128u + static_cast<std::uint32_t>(WTERMSIG(status));
  }

 private:
  pid_t pid_;
};

class LinuxChildPrograms final : public ChildPrograms {
 public:
  std::expected<std::unique_ptr<ChildProgram>, OsError> start(const std::string& program,
                                                              const std::vector<std::string>& arguments) override {
    if (program.empty()) return std::unexpected(os_error(ENOENT));
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const int result = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) return std::unexpected(os_error(result));
    return std::make_unique<LinuxChildProgram>(pid);
  }
};

}  // namespace

std::shared_ptr<ChildPrograms> system_child_programs() {
  static const auto programs = std::make_shared<LinuxChildPrograms>();
  return programs;
}

}  // namespace brivane_platform

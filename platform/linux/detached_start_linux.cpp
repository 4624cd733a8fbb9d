/*
 * Starts a program in its own session or process group, with input from /dev/null and its two
 * outputs going to handles the caller supplies. Those handles can come from create_output_file and
 * duplicate_handle, and each OwnedHandle closes its descriptor exactly once.
 */
#include "platform/detached_start.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace brivane_platform {

namespace {
std::error_code errno_code(int value) { return {value, std::generic_category()}; }
}  // namespace

OwnedHandle& OwnedHandle::operator=(OwnedHandle&& other) noexcept {
  // Without this test, self-assignment would close the descriptor and then lose it.
  if (this != &other) {
    close();
    descriptor_ = other.descriptor_;
    other.descriptor_ = -1;
  }
  return *this;
}

void OwnedHandle::close() {
  if (descriptor_ >= 0) ::close(descriptor_);
  descriptor_ = -1;
}

std::expected<OwnedHandle, std::error_code> create_output_file(const std::filesystem::path& path) {
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (descriptor < 0) return std::unexpected(errno_code(errno));
  return OwnedHandle(descriptor);
}

std::expected<OwnedHandle, std::error_code> duplicate_handle(const OwnedHandle& handle) {
  // Both descriptors share one file offset, so output and error can go to one file without
  // overwriting each other.
  const int descriptor = ::fcntl(handle.descriptor(), F_DUPFD_CLOEXEC, 0);
  if (descriptor < 0) return std::unexpected(errno_code(errno));
  return OwnedHandle(descriptor);
}

std::error_code start_detached(const std::vector<std::string>& argv, const std::filesystem::path& working_folder,
                               const OwnedHandle& output, const OwnedHandle& error, Detachment detachment) {
  if (argv.empty()) return errno_code(EINVAL);
  // These pointers borrow from argv, which must stay unchanged until posix_spawn returns.
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addchdir_np(&actions, working_folder.c_str());
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // The copies made by dup2 are not close-on-exec, so they survive into the program while the
  // originals from this file do not.
  posix_spawn_file_actions_adddup2(&actions, output.descriptor(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, error.descriptor(), STDERR_FILENO);
  if (detachment == Detachment::NewSession) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  } else {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Zero makes the child leader of a new group numbered by its own pid.
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  pid_t pid = -1;
  const int result = ::posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawn returns its error number instead of setting errno.
  return result == 0 ? std::error_code() : errno_code(result);
}

}  // namespace brivane_platform

/*
 * Provides mutexes shared between programs as exclusive flock locks on files in one folder.
 * Opening a name checks the folder, creates the lock file if needed and hands its descriptor to a
 * mutex object; waiting then polls that descriptor until the lock is free or the limit has passed.
 * Time comes from a clock passed in, so a wait can run on simulated time.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

#include "platform/global_mutex.h"
#include "platform/sensors_pipe.h"

namespace brivane_platform {
namespace {

class LockFileMutex final : public NamedMutex {
 public:
  // Takes over the descriptor. The lock belongs to this opening of the file, so closing it in the
  // destructor also ends a hold that was not released.
  LockFileMutex(int fd, std::shared_ptr<BlockingClock> clock) : fd_(fd), clock_(std::move(clock)) {}
  ~LockFileMutex() override { ::close(fd_); }

  MutexWait wait(std::chrono::milliseconds limit) override {
    auto deadline = clock_->now() + limit;
    while (true) {
      // Tried before the clock is looked at, so a limit of zero still takes a free lock.
      if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return {MutexWaitOutcome::Acquired, {}};
      if (errno != EWOULDBLOCK && errno != EINTR) return {MutexWaitOutcome::Failed, os_error(errno)};
      auto now = clock_->now();
      if (now >= deadline) return {MutexWaitOutcome::TimedOut, {}};
      // The last pause is cut to the time left, so polling does not overshoot the limit by a whole
      // interval.
      auto pause = std::min<std::chrono::steady_clock::duration>(kMutexPoll, deadline - now);
      // Rounded up, because a rest below one microsecond would otherwise become a pause of zero.
      clock_->sleep_for(std::chrono::ceil<std::chrono::microseconds>(pause));
    }
  }

  void release() override { ::flock(fd_, LOCK_UN); }

 private:
  int fd_;
  std::shared_ptr<BlockingClock> clock_;
};

class LockFileMutexes final : public GlobalMutexes {
 public:
  LockFileMutexes(std::filesystem::path folder, std::shared_ptr<BlockingClock> clock)
      : folder_(std::move(folder)), clock_(std::move(clock)) {}

  std::expected<std::unique_ptr<NamedMutex>, OsError> open(std::string_view name) override {
    // Only the part after the last backslash names the file: "Global\Access_PCI" gives
    // "Access_PCI", and a name without a backslash is used whole.
    std::string file(name.substr(name.rfind('\\') == std::string_view::npos ? 0 : name.rfind('\\') + 1));
    // Refusing a leading dot and any slash keeps the path inside the folder.
    if (file.empty() || file.front() == '.' || file.find('/') != std::string::npos) {
      return std::unexpected(os_error(EINVAL, "the name is no lock file's"));
    }
    // Only the folder's owner may create or replace the lock files, or another user could
    // hold a lock for good or swap a file in.
    struct stat folder {};
    // lstat does not follow a link, so a symbolic link in the folder's place fails the directory
    // check.
    if (::lstat(folder_.c_str(), &folder) != 0) return std::unexpected(os_error(errno));
    if (!S_ISDIR(folder.st_mode) || folder.st_uid != ::geteuid() || (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
      return std::unexpected(os_error(EPERM, "the lock folder is not the helper's own"));
    }
    auto path = folder_ / (file + ".lock");
    int fd = -1;
    do {
      // Each call makes its own opening of the file, so two mutexes of the same name exclude each
      // other even within one process. O_NOFOLLOW refuses a link in the file's place.
      fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::unexpected(os_error(errno));
    return std::make_unique<LockFileMutex>(fd, clock_);
  }

 private:
  std::filesystem::path folder_;
  std::shared_ptr<BlockingClock> clock_;
};

}  // namespace

std::shared_ptr<GlobalMutexes> lock_file_mutexes(std::filesystem::path folder, std::shared_ptr<BlockingClock> clock) {
  return std::make_shared<LockFileMutexes>(std::move(folder), std::move(clock));
}

std::shared_ptr<GlobalMutexes> system_global_mutexes() {
  // The runtime folder the service manager made for the helper, as its socket's.
  std::filesystem::path folder = std::filesystem::path(kSensorsSocketPath).parent_path();
  // Only an absolute path replaces the default folder; a relative one would depend on the working
  // directory.
  if (const char* runtime = std::getenv("RUNTIME_DIRECTORY"); runtime != nullptr && runtime[0] == '/') folder = runtime;
  return lock_file_mutexes(std::move(folder), system_blocking_clock());
}

}  // namespace brivane_platform

#include "platform/linux/user_key.h"

#include <errno.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/key_file.h"
#include "platform/os_error.h"
#include "platform/private_directory.h"
#include "platform/unique_fd.h"

namespace brivane_platform::linux_backend {
namespace {

// Holds an exclusive flock on the folder's lock file; nothing when it cannot be taken (the
// search then runs unserialised: the key file's exclusive creation still keeps one key).
class FolderLock {
 public:
  explicit FolderLock(const std::filesystem::path& path)
      : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)) {
    if (!fd_) return;
    while (::flock(fd_.get(), LOCK_EX) != 0) {
      if (errno != EINTR) {
        fd_.reset();
        return;
      }
    }
  }

 private:
  UniqueFd fd_;  // closing the last descriptor releases the lock
};

bool marker_exists(const std::filesystem::path& marker) {
  struct stat info {};
  return ::lstat(marker.c_str(), &info) == 0;
}

// Leaves the marker (a short note for whoever looks into the folder); a marker that cannot
// be written only leaves the key file as the fallback it was.
void leave_marker(const std::filesystem::path& marker) {
  if (marker_exists(marker)) return;
  const UniqueFd fd(::open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return;
  static constexpr char kNote[] = "The data-protection key lives in the Secret Service.\n";
  (void)!::write(fd.get(), kNote, sizeof kNote - 1);
}

}  // namespace

std::expected<UserKey, std::string> resolve_user_key(KeyVault* vault, const std::filesystem::path& key_folder) {
  std::error_code folder_error = create_private_directories(key_folder);
  std::optional<FolderLock> lock;
  if (!folder_error) lock.emplace(key_folder / kKeyLockName);
  const auto key_file = key_folder / kKeyFileName;
  const auto marker = key_folder / kKeyMarkerName;

  if (vault != nullptr) {
    VaultAnswer answer = vault->look_up();
    switch (answer.outcome) {
      case VaultAnswer::Outcome::Found:
        if (!folder_error) leave_marker(marker);
        return answer.key;
      case VaultAnswer::Outcome::Locked: return std::unexpected(std::string("the Secret Service keeps the key locked"));
      case VaultAnswer::Outcome::Missing:
        if (answer.can_store) {
          auto from_file = read_key_file(key_file);
          if (!from_file) return std::unexpected(from_file.error());
          auto key = *from_file ? std::expected<UserKey, std::string>(**from_file) : random_user_key();
          if (!key) return key;
          if (vault->store(*key)) {
            if (!folder_error) leave_marker(marker);
            // The Secret Service keeps it now; a copy on disk would only weaken it.
            if (*from_file) ::unlink(key_file.c_str());
            return key;
          }
          if (*from_file) return key;
        }
        break;
      case VaultAnswer::Outcome::NoAnswer: break;
    }
  }

  if (!folder_error && marker_exists(marker)) {
    return std::unexpected(std::string("the Secret Service keeps the key but cannot give it now"));
  }
  if (folder_error) {
    return std::unexpected(
        fmt::format("the key folder {} cannot be created: {}", key_folder.native(), os_error_text(folder_error)));
  }
  return load_or_create_key_file(key_file);
}

}  // namespace brivane_platform::linux_backend

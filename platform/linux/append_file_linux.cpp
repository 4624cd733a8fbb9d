/*
 * Appends to a file through a descriptor held open, and identifies files by device and inode. A
 * descriptor follows its file and not the name, so after rename_file the identity from status and
 * the one from file_identity for the old path no longer match. Failures come back as an empty
 * optional or false, without the cause.
 */
#include "platform/append_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

namespace brivane_platform {
namespace {

// Inode numbers are unique only within one file system, so the device is needed too.
FileIdentity identity_of(const struct stat& info) {
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace

std::optional<AppendFile> AppendFile::open(const std::filesystem::path& path) {
  // A new file is made here, so that it can be given exactly 0600 whatever the umask; one
  // that exists is opened as it is. A file removed between the two tries is made again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    int descriptor = -1;
    do {
      // O_EXCL makes this fail with EEXIST when the file exists, so the fchmod below touches only
      // a file made here.
      descriptor = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor >= 0) {
      (void)::fchmod(descriptor, 0600);
      return AppendFile(descriptor);
    }
    if (errno != EEXIST) return std::nullopt;
    do {
      descriptor = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor >= 0) return AppendFile(descriptor);
    // Only ENOENT, a file gone since the first try, is worth another round; other errors end the
    // attempt.
    if (errno != ENOENT) return std::nullopt;
  }
  return std::nullopt;
}

AppendFile::AppendFile(AppendFile&& other) noexcept : descriptor_(std::move(other.descriptor_)) {}

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
  if (this != &other) {
    close();
    descriptor_ = std::move(other.descriptor_);
  }
  return *this;
}

AppendFile::~AppendFile() { close(); }

void AppendFile::close() { descriptor_.reset(); }

std::optional<OpenFileStatus> AppendFile::status() const {
  struct stat info {};
  if (::fstat(descriptor_.get(), &info) != 0) return std::nullopt;
  return OpenFileStatus{static_cast<std::uint64_t>(info.st_size), identity_of(info)};
}

// A short write continues with the rest: if 4 of 10 bytes go out, the next call gets 6. After
// false, part of the data may already be in the file.
bool AppendFile::write(std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(descriptor_.get(), data.data(), data.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
  struct stat info {};
  // stat follows symbolic links, so a link yields its target's identity.
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return identity_of(info);
}

bool rename_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  // An existing file at the new name is replaced; a move to another file system fails.
  return std::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace brivane_platform

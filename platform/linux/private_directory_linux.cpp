/*
 * Creates folders with mode 0700 and files with mode 0600, reporting failures as error codes in
 * which an empty code means success. Folder creation climbs from the wanted path to the first
 * parent that exists and makes the missing ones on the way back. Only a last folder that was
 * already there is checked for its owner and tightened; existing parents keep their modes.
 */
#include <errno.h>
#include <stdlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/private_directory.h"
#include "platform/unique_fd.h"

namespace brivane_platform {
namespace {

// Must be called before anything else can change errno.
std::error_code last_error() { return std::error_code(errno, std::system_category()); }

std::error_code make_one(const std::filesystem::path& path) {
  if (::mkdir(path.c_str(), 0700) == 0) return {};
  return last_error();
}

bool is_folder(const std::filesystem::path& path) {
  std::error_code ignored;
  return std::filesystem::is_directory(path, ignored);
}

// Creates what is missing of `path`; `created` tells whether `path` itself was made now.
std::error_code make_directories(const std::filesystem::path& path, bool& created) {
  created = false;
  std::error_code error = make_one(path);
  if (!error) {
    created = true;
    return {};
  }
  // Something is already there: a folder, or a link to one, counts as success with `created` still
  // false.
  if (error != std::errc::no_such_file_or_directory) return is_folder(path) ? std::error_code() : error;

  // A parent is missing: make the parents first, then this folder.
  const auto parent = path.parent_path();
  // Ends the recursion at the root or at a relative name without a parent.
  if (parent.empty() || parent == path) return error;
  bool parent_created = false;
  if (auto parent_error = make_directories(parent, parent_created)) return parent_error;
  error = make_one(path);
  if (!error) {
    created = true;
    return {};
  }
  // Another process may have made the folder since the first try; `created` then stays false and
  // the caller tightens it.
  return is_folder(path) ? std::error_code() : error;
}

// A folder that was there before: the user's own, and nobody else's to enter.
std::error_code tighten(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return last_error();
  if (info.st_uid != ::geteuid()) return std::make_error_code(std::errc::operation_not_permitted);
  // Drops the group's and others' bits but keeps the special ones: 02755 becomes 02700.
  if ((info.st_mode & 077) != 0 && ::chmod(path.c_str(), info.st_mode & 07700) != 0) return last_error();
  return {};
}

}  // namespace

std::error_code create_private_directories(const std::filesystem::path& path) {
  if (path.empty()) return {};
  bool created = false;
  if (auto error = make_directories(path, created)) return error;
  return created ? std::error_code() : tighten(path);
}

std::error_code create_private_file(const std::filesystem::path& path) {
  UniqueFd fd;
  do {
    // With O_EXCL an existing name gives EEXIST, even when it is a dangling link.
    fd.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  } while (!fd && errno == EINTR);
  if (!fd) return errno == EEXIST ? std::error_code() : last_error();
  // The umask may have taken bits of 0600 away; the owner needs both.
  std::error_code error;
  if (::fchmod(fd.get(), 0600) != 0) error = last_error();
  return error;
}

std::expected<std::filesystem::path, std::error_code> make_private_temporary_folder(std::string_view prefix) {
  std::error_code error;
  std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) base = "/tmp";
  // mkdtemp replaces the six X in place, so it needs a writable string.
  std::string pattern = (base / (std::string(prefix) + "XXXXXX")).native();
  if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected(std::error_code(errno, std::system_category()));
  return std::filesystem::path(pattern);
}

}  // namespace brivane_platform

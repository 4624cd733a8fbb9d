#include <errno.h>
#include <sys/stat.h>

#include "platform/private_directory.h"

namespace brivane_platform {
namespace {

std::error_code make_one(const std::filesystem::path& path) {
  if (::mkdir(path.c_str(), 0700) == 0) return {};
  return std::error_code(errno, std::system_category());
}

bool is_folder(const std::filesystem::path& path) {
  std::error_code ignored;
  return std::filesystem::is_directory(path, ignored);
}

}  // namespace

std::error_code create_private_directories(const std::filesystem::path& path) {
  if (path.empty()) return {};
  std::error_code error = make_one(path);
  if (!error) return {};
  if (error != std::errc::no_such_file_or_directory) return is_folder(path) ? std::error_code() : error;

  // A parent is missing: make the parents first, then this folder.
  const auto parent = path.parent_path();
  if (parent.empty() || parent == path) return error;
  if (auto parent_error = create_private_directories(parent)) return parent_error;
  error = make_one(path);
  if (!error || is_folder(path)) return {};
  return error;
}

}  // namespace brivane_platform

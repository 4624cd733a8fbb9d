#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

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

std::expected<std::filesystem::path, std::error_code> make_private_temporary_folder(std::string_view prefix) {
  std::error_code error;
  std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) base = "/tmp";
  std::string pattern = (base / (std::string(prefix) + "XXXXXX")).native();
  if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected(std::error_code(errno, std::system_category()));
  return std::filesystem::path(pattern);
}

}  // namespace brivane_platform

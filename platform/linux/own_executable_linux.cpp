/*
 * Finds the running program's path by reading the link /proc/self/exe, passing a failure on as an
 * OsError.
 */
#include <cerrno>
#include <system_error>

#include "platform/own_executable.h"

namespace brivane_platform {

std::expected<std::filesystem::path, OsError> own_executable() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::unexpected(os_error(error.value()));
  return path;
}

}  // namespace brivane_platform

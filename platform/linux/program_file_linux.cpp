/*
 * Resolves the running executable's path through the kernel's /proc/self/exe link.
 */
#include "platform/program_file.h"

#include <cerrno>
#include <system_error>

namespace brivane_platform {

std::expected<std::filesystem::path, OsError> own_program_file() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::unexpected(os_error(error.value()));
  // A relative result names no usable file, so it counts as ENOENT.
  if (!path.is_absolute()) return std::unexpected(os_error(ENOENT));
  return path;
}

}  // namespace brivane_platform

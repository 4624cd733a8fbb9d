/*
 * Takes a configuration folder from the environment first and the home folder second, without
 * checking that it exists; that check is a separate function.
 */
#include "core/src/companion/claude_code/claude_code_paths.h"

#include <cstdlib>
#include <system_error>

#include "platform/user_folders.h"

namespace brivane_core::companion::claude_code {

std::optional<std::filesystem::path> assistant_folder(const char* variable, std::string_view name_in_home) {
  if (const char* value = std::getenv(variable); value != nullptr && *value != '\0') {
    return std::filesystem::path(value);
  }
  auto home = brivane_platform::home_directory();
  if (!home) return std::nullopt;
  return *home / name_in_home;
}

std::optional<std::filesystem::path> claude_code_paths() { return assistant_folder("CLAUDE_CONFIG_DIR", ".claude"); }

bool is_existing_folder(const std::filesystem::path& path) {
  // With an error code passed in, a failed lookup gives false instead of throwing.
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

}  // namespace brivane_core::companion::claude_code

/*
 * Finds the user's home, data, config and runtime folders. An absolute path in the environment
 * comes first; the data and config folders then fall back to fixed places under the home folder,
 * and the home folder to the account database. The runtime folder has no fallback.
 */
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/user_folders.h"

namespace brivane_platform {
namespace {

// Unset, empty and relative values all count as not given, so the callers go on to their fallback.
std::optional<std::filesystem::path> absolute_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::filesystem::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

std::optional<std::filesystem::path> account_home() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system names no size; 16384 bytes are used then.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  // An unknown user is no error for getpwuid_r: it returns 0 and leaves `found` null, so both are
  // checked.
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || *found->pw_dir == '\0') {
    return std::nullopt;
  }
  return std::filesystem::path(found->pw_dir);
}

}  // namespace

std::optional<std::filesystem::path> home_directory() {
  if (auto home = absolute_variable("HOME")) return home;
  return account_home();
}

std::optional<std::filesystem::path> user_data_home() {
  if (auto data = absolute_variable("XDG_DATA_HOME")) return data;
  auto home = home_directory();
  if (!home) return std::nullopt;
  return *home / ".local" / "share";
}

std::optional<std::filesystem::path> user_config_home() {
  if (auto config = absolute_variable("XDG_CONFIG_HOME")) return config;
  auto home = home_directory();
  if (!home) return std::nullopt;
  return *home / ".config";
}

std::optional<std::filesystem::path> user_runtime_directory() {
  auto runtime = absolute_variable("XDG_RUNTIME_DIR");
  if (!runtime) return std::nullopt;
  struct stat info {};
  // The folder must belong to this user with exactly the permissions 0700: 0711 or 0500 gives
  // none.
  if (::stat(runtime->c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
      (info.st_mode & 0777) != 0700) {
    return std::nullopt;
  }
  return runtime;
}

}  // namespace brivane_platform

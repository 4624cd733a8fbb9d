/*
 * Finds the user's home directory from HOME or, when that is unset or empty, from the password
 * database entry of the real user id.
 */
#include "platform/home_directory.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace brivane_platform {

std::optional<std::filesystem::path> home_directory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return std::filesystem::path(home);

  long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf() may give -1 for "no fixed size", hence the fallback.
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  // A zero result with found still null means that the user has no entry.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return std::nullopt;
  }
  if (found->pw_dir == nullptr || *found->pw_dir == '\0') return std::nullopt;
  // pw_dir points into buffer, so the path has to copy it before the function returns.
  return std::filesystem::path(found->pw_dir);
}

}  // namespace brivane_platform

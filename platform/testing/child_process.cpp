/*
 * Starts programs and looks up facts about the running process. run_program passes the child
 * arrays of pointers into the strings of argv, extra_env and environ, uses no shell, and blocks
 * until the child is reaped.
 */
#include "platform/testing/child_process.h"

#include <errno.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

extern char** environ;

namespace brivane_platform::testing {

std::filesystem::path this_program() { return std::filesystem::read_symlink("/proc/self/exe"); }

std::optional<std::filesystem::path> find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  // An unset PATH falls back to two folders; one that is set but empty skips the loop and finds
  // nothing.
  std::string_view folders = path != nullptr ? path : "/usr/bin:/bin";
  while (!folders.empty()) {
    auto colon = folders.find(':');
    auto folder = folders.substr(0, colon);
    // Shortened before the empty piece is skipped, or the continue would loop forever: "/a::/b"
    // gives "/a", an empty piece, then "/b".
    folders = colon == std::string_view::npos ? std::string_view() : folders.substr(colon + 1);
    if (folder.empty()) continue;
    auto candidate = std::filesystem::path(folder) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

int run_program(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env) {
  if (argv.empty()) return -1;
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // An added variable replaces the inherited one of that name (getenv takes the first).
  auto overridden = [&](std::string_view entry) {
    auto equals = entry.find('=');
    if (equals == std::string_view::npos) return false;
    // The "=" stays in the compared name, so an added "PATHS=x" does not replace an inherited
    // "PATH=/bin".
    auto name = entry.substr(0, equals + 1);
    for (const auto& extra : extra_env) {
      if (std::string_view(extra).starts_with(name)) return true;
    }
    return false;
  };
  std::vector<char*> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!overridden(*entry)) env.push_back(*entry);
  }
  for (const auto& entry : extra_env) env.push_back(const_cast<char*>(entry.c_str()));
  env.push_back(nullptr);

  pid_t child = 0;
  if (::posix_spawnp(&child, args[0], nullptr, nullptr, args.data(), env.data()) != 0) return -1;
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    // A signal can interrupt the wait while the child still runs, so EINTR waits again.
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool running_as_root() { return ::geteuid() == 0; }

}  // namespace brivane_platform::testing

// The program's entry: the command word (the first argument, matched exactly; the rest are
// ignored), its operation, and the outcome as console text, a "setup.log" line and the exit
// code (0 on success, 1 on a usage error or a failed command).
#pragma once

#include <cstdio>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace brivane_sensors::program {

inline constexpr std::string_view kUsage = "Usage: brivane-sensors install | uninstall | remove";
inline constexpr std::uint64_t kSetupLogBytes = 65536;

using CommandResult = std::expected<void, std::string>;

struct Commands {
  std::function<CommandResult()> install;
  std::function<CommandResult()> uninstall;
  std::function<CommandResult()> remove;
  std::function<CommandResult()> service;
  // Where "setup.log" records failed installs and uninstalls.
  std::filesystem::path install_folder;
};

// The real operations and the fixed install folder.
Commands system_commands();

// `arguments` without the program's own name. Errors go to `errors`.
int run_command(std::span<const std::string_view> arguments, const Commands& commands, std::FILE* errors);

// Appends "{command} failed: {error}" at level Error to "setup.log" in `install_folder`,
// making the folder first.
void write_setup_log(const std::filesystem::path& install_folder, std::string_view command, std::string_view error,
                     std::FILE* errors);

}  // namespace brivane_sensors::program

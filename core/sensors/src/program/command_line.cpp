/*
 * Runs one command through a table of functions and turns its result into printed text and an exit
 * code. system_commands fills the table with the real operations, run_command picks one and
 * reports its error, and write_setup_log keeps install and uninstall errors on disk. Since the
 * table is a parameter, run_command works the same with substitutes in it.
 */
#include "core/sensors/src/program/command_line.h"

#include <fmt/format.h>

#include <system_error>

#include "core/log-file/src/log_file.h"
#include "core/sensors/src/install/install_folder.h"
#include "core/sensors/src/install/install_helper.h"
#include "core/sensors/src/server/serve_pipe.h"
#include "core/sensors/src/service/run_service.h"
#include "platform/os_error.h"
#include "platform/service_host.h"

namespace brivane_sensors::program {

Commands system_commands() {
  // Each lambda acts only when called, so building the table starts nothing, and the service host
  // is fetched only for the service command.
  return Commands{
      .install = [] { return install::install_helper(); },
      .uninstall = [] { return install::uninstall_helper(); },
      .remove = [] { return install::remove_helper(); },
      .service =
          [] { return service::run_service(*brivane_platform::system_service_host(), server::service_options()); },
      .install_folder = std::filesystem::path(install::kInstallFolder),
  };
}

void write_setup_log(const std::filesystem::path& install_folder, std::string_view command, std::string_view error,
                     std::FILE* errors) {
  std::error_code made;
  std::filesystem::create_directories(install_folder, made);
  // A folder that already exists is no error here, so only a real failure returns, before a log is
  // opened in a folder that is not there.
  if (made) {
    fmt::print(errors, "{} cannot be made: {}\n", install_folder.string(), brivane_platform::os_error_text(made));
    return;
  }
  brivane_log::LogFile log(install_folder / "setup.log", kSetupLogBytes);
  log.write_record(brivane_log::Level::Error, install::kLogTarget, fmt::format("{} failed: {}", command, error));
}

int run_command(std::span<const std::string_view> arguments, const Commands& commands, std::FILE* errors) {
  // An empty span has no front(), so it becomes an empty word, which matches no command.
  const std::string_view command = arguments.empty() ? std::string_view() : arguments.front();
  CommandResult outcome;
  if (command == "install") {
    outcome = commands.install();
  } else if (command == "uninstall") {
    outcome = commands.uninstall();
  } else if (command == "remove") {
    outcome = commands.remove();
  } else if (command == "service") {
    outcome = commands.service();
  } else {
    outcome = std::unexpected(std::string(kUsage));
  }
  if (outcome) return 0;

  fmt::print(errors, "{}\n", outcome.error());
  std::fflush(errors);
  // A usage error, or a failed remove or service, does not get here and so does not create the
  // install folder.
  if (command == "install" || command == "uninstall") {
    write_setup_log(commands.install_folder, command, outcome.error(), errors);
  }
  return 1;
}

}  // namespace brivane_sensors::program

/*
 * Settles where a run keeps its data and makes those folders before anything is opened in them.
 * The process's own facts are gathered in one function and passed to the other, which can so be
 * called with chosen values. Release and development runs get different names and thus never share
 * a data folder.
 */
#include "apps/companion/src/shell/app_dirs.h"

#include <fmt/format.h>

#include "apps/companion/src/shell/install_layout.h"
#include "platform/os_error.h"
#include "platform/private_directory.h"
#include "platform/user_folders.h"

namespace brivane_companion {

std::expected<AppDirs, std::string> app_dirs_for(bool is_release,
                                                 const std::optional<std::filesystem::path>& user_data_folder) {
  if (!user_data_folder) return std::unexpected("this user has no data directory");
  AppDirs dirs;
  dirs.is_release = is_release;
  dirs.app_name = is_release ? kReleaseAppName : kDevelopmentAppName;
  dirs.data_dir = *user_data_folder / dirs.app_name;
  const auto logs = dirs.data_dir / "logs";
  // Private from the start: the folder holds the state database, the lock and the socket.
  for (const auto& folder : {dirs.data_dir, logs}) {
    // The data folder comes before the "logs" folder inside it, and the first failure ends the
    // call.
    if (auto error = brivane_platform::create_private_directories(folder)) {
      return std::unexpected(
          fmt::format("the app's data or log directory cannot be made: {}", brivane_platform::os_error_text(error)));
    }
  }
  dirs.log_file = logs / "companion.log";
  return dirs;
}

std::expected<AppDirs, std::string> app_dirs() {
  return app_dirs_for(runs_from_install_layout(), brivane_platform::user_data_home());
}

}  // namespace brivane_companion

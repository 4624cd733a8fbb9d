// The app's identity and place on disk: whether this is a release run (the program runs from
// the updater's install layout) or a development run (anything else, such as a build tree),
// the app's name, its data folder and its log file.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brivane_companion {

inline constexpr std::string_view kAppVersion = "0.1.2";
inline constexpr std::string_view kReleaseAppName = "BRIVANE Companion";
inline constexpr std::string_view kDevelopmentAppName = "BRIVANE Companion Dev";

struct AppDirs {
  std::filesystem::path data_dir;  // the user's data folder joined with app_name
  std::filesystem::path log_file;  // data_dir / "logs" / "companion.log"
  std::string app_name;            // kReleaseAppName or kDevelopmentAppName
  bool is_release = false;
  bool operator==(const AppDirs&) const = default;
};

// The folders of this process: the release flag from where the program lies, the user's
// data folder ($XDG_DATA_HOME, else ~/.local/share). Makes the data folder and its "logs"
// folder (mode 0700 where they are new). Fails with "this user has no data directory" or
// "the app's data or log directory cannot be made: {}".
std::expected<AppDirs, std::string> app_dirs();

// The same with the release flag and the user's data folder given.
std::expected<AppDirs, std::string> app_dirs_for(bool is_release,
                                                 const std::optional<std::filesystem::path>& user_data_folder);

}  // namespace brivane_companion

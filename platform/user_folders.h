// The current user's folders, where Linux keeps what Windows keeps in the roaming
// application data folder.
#pragma once

#include <filesystem>
#include <optional>

namespace brivane_platform {

// The user's home folder: $HOME when it is set to an absolute path, else the home folder of
// the user's account; none when neither is known.
std::optional<std::filesystem::path> home_directory();

// $XDG_DATA_HOME when it is set to an absolute path, else ".local/share" in the user's home
// folder ($HOME, else the home folder of the user's account); none when neither is known.
std::optional<std::filesystem::path> user_data_home();

// $XDG_CONFIG_HOME when it is set to an absolute path, else ".config" in the user's home
// folder; none when neither is known.
std::optional<std::filesystem::path> user_config_home();

// $XDG_RUNTIME_DIR when it is set to an absolute path of a folder that this user owns and
// that only this user may enter (mode 0700); none otherwise, so nothing is ever put in a
// folder that another user could reach.
std::optional<std::filesystem::path> user_runtime_directory();

}  // namespace brivane_platform

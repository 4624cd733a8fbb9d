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

}  // namespace brivane_platform

// The current user's home folder, the base of the configuration folders of the coding
// assistants whose usage the companion reads.
#pragma once

#include <filesystem>
#include <optional>

namespace brivane_platform {

// HOME when it is set and not empty, else the home folder of the current user's account;
// none when neither gives one.
std::optional<std::filesystem::path> home_directory();

}  // namespace brivane_platform

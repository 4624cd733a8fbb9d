// The last step of removing the app: after the removal hook has run, the install root that
// holds the program goes too. Only a program that runs from the updater's install layout
// removes anything; a development run (a build tree) never does.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace brivane_companion {

// Removes the install root that `program` lies in (its versioned folder's parent). Nothing
// to do for a program outside the layout. The system's error text on failure.
std::expected<void, std::string> remove_install_root_of(const std::filesystem::path& program);

}  // namespace brivane_companion

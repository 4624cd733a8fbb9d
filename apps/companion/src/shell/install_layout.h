// Whether the program runs from the updater's install layout: an install root that holds a
// versioned folder per release, the link "current" to the one in use and the manifest
// "manifest.json", with the program inside a versioned folder:
//
//   <root>/current -> 0.1.2
//   <root>/manifest.json
//   <root>/0.1.2/brivane_companion
//
// Only that yes or no is used here: it makes a run a release run.
#pragma once

#include <filesystem>

namespace brivane_companion {

bool runs_from_install_layout(const std::filesystem::path& program);

// The same for this process's own program file; false when it cannot be found.
bool runs_from_install_layout();

}  // namespace brivane_companion

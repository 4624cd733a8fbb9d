// The "install", "uninstall" and "remove" commands. Each prints its progress on the console
// and gives success or an error text.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/sensors/src/install/setup_system.h"

namespace brivane_sensors::install {

using SetupResult = std::expected<void, std::string>;

SetupResult install_helper(SetupSystem& system);
SetupResult uninstall_helper(SetupSystem& system);
SetupResult remove_helper(SetupSystem& system);

// The commands on this computer.
SetupResult install_helper();
SetupResult uninstall_helper();
SetupResult remove_helper();

// "{name} cannot be read: {error}" or "{name} has SHA-256 {digest}, not the pinned {expected}".
SetupResult check_pinned_sha256(const std::filesystem::path& file, std::string_view name, std::string_view expected);

// Every existing folder from `folder` up to the root belongs to root (or to the user this
// process runs as) and nobody else may write to it, unless it is a sticky folder of root's;
// otherwise a text that names the folder.
SetupResult check_folder_chain(const std::filesystem::path& folder);

}  // namespace brivane_sensors::install

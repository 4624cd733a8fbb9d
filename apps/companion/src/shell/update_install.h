// The updater's install root: one folder per release, the link "current" to the one in use
// and the manifest "manifest.json" that names it (see install_layout.h):
//
//   <root>/0.1.2/brivane_companion
//   <root>/0.1.3/brivane_companion
//   <root>/current -> 0.1.3
//   <root>/manifest.json   {"current": "0.1.3"}
//
// A release is first staged (written into "<version>.staging" and renamed to "<version>"
// once complete), then applied by replacing "current" in one rename. A run that is
// interrupted at any point leaves "current" naming a complete release.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brivane_companion {

inline constexpr std::string_view kInstalledProgramName = "brivane_companion";

// $BRIVANE_INSTALL_ROOT when set, else "brivane-companion" in the user's data folder
// ($XDG_DATA_HOME, else ~/.local/share); none without either.
std::optional<std::filesystem::path> default_install_root();

// The program file of `version` in the root.
std::filesystem::path installed_program(const std::filesystem::path& root, std::string_view version);

// The version "current" names, none when there is no complete release behind it.
std::optional<std::string> current_version(const std::filesystem::path& root);

// Writes `program` (the package's bytes) as the program of `version`, executable, replacing
// a staged copy of an earlier attempt. The system's error text on failure.
std::expected<void, std::string> stage_release(const std::filesystem::path& root, std::string_view version,
                                               std::string_view program);

// Points "current" at the staged `version` and rewrites the manifest; the previous release's
// folder stays (it may still run). Fails with the package-missing error's text when the
// version is not staged, or with the system's error text.
std::expected<void, std::string> apply_staged_release(const std::filesystem::path& root, std::string_view version);

}  // namespace brivane_companion

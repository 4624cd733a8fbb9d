/*
 * Keeps each release in a folder of its own and switches between them through the symbolic link
 * "current". stage_release builds a complete folder without touching the link;
 * apply_staged_release then moves the link, and only to a version whose program file exists.
 * current_version reads the link and not the manifest, so the link decides which release is in
 * use. All state lies on disk, so a later run can repeat an update that stopped halfway.
 */
#include "apps/companion/src/shell/update_install.h"

#include <fmt/format.h>

#include <cstdlib>
#include <system_error>

#include "apps/companion/src/shell/update_feed.h"
#include "platform/file_io.h"
#include "platform/os_error.h"
#include "platform/private_directory.h"

namespace brivane_companion {

namespace fs = std::filesystem;

namespace {

std::string error_text(const std::error_code& error) { return brivane_platform::os_error_text(error); }

}  // namespace

// An empty variable counts as unset. The two data folder variables must hold absolute paths, or
// the next choice is tried; BRIVANE_INSTALL_ROOT is taken as it stands, even when relative.
std::optional<fs::path> default_install_root() {
  if (const char* root = std::getenv("BRIVANE_INSTALL_ROOT"); root != nullptr && *root != '\0') return fs::path(root);
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data == '/') {
    return fs::path(data) / "brivane-companion";
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
    return fs::path(home) / ".local" / "share" / "brivane-companion";
  }
  return std::nullopt;
}

// Only joins the path. Callers in this file check the version first, since ".." or an absolute
// path would lead out of the root.
fs::path installed_program(const fs::path& root, std::string_view version) {
  return root / std::string(version) / std::string(kInstalledProgramName);
}

std::optional<std::string> current_version(const fs::path& root) {
  std::error_code error;
  const auto target = fs::read_symlink(root / "current", error);
  if (error) return std::nullopt;
  const auto version = target.filename().string();
  // The link must hold a bare version: "0.1.3" passes, while "/elsewhere/0.1.3" has the same last
  // part but differs as a whole.
  if (target != fs::path(version) || !is_release_version(version)) return std::nullopt;
  if (!fs::is_regular_file(installed_program(root, version), error)) return std::nullopt;
  return version;
}

std::expected<void, std::string> stage_release(const fs::path& root, std::string_view version,
                                               std::string_view program) {
  if (!is_release_version(version)) return std::unexpected(fmt::format("{} is not a release version", version));
  if (auto error = brivane_platform::create_private_directories(root)) return std::unexpected(error_text(error));
  const auto staging = root / (std::string(version) + ".staging");
  const auto final_folder = root / std::string(version);
  std::error_code error;
  // Removing a missing folder is no error, so this serves a first attempt as well as leftovers.
  fs::remove_all(staging, error);
  if (!error) fs::create_directory(staging, error);
  if (error) return std::unexpected(error_text(error));
  if (auto written = brivane_platform::write_whole_file(staging / std::string(kInstalledProgramName), program,
                                                        fs::perms::owner_all)) {
    return std::unexpected(error_text(written));
  }
  // A complete folder of this version from an earlier attempt is replaced, unless it is the
  // one in use.
  if (current_version(root) == std::string(version)) {
    // The new bytes are dropped and the call still succeeds, even if they differ from the
    // installed program.
    fs::remove_all(staging, error);
    return {};
  }
  // A folder can be renamed only over an empty one, so the old copy has to go first.
  fs::remove_all(final_folder, error);
  if (!error) fs::rename(staging, final_folder, error);
  if (error) return std::unexpected(error_text(error));
  return {};
}

std::expected<void, std::string> apply_staged_release(const fs::path& root, std::string_view version) {
  std::error_code error;
  if (!is_release_version(version) || !fs::is_regular_file(installed_program(root, version), error)) {
    return std::unexpected(std::string("a package is missing from the app's directory"));
  }
  // The new link is made beside the old and renamed over it: rename replaces in one step,
  // so "current" always names one complete release.
  const auto next = root / "current.next";
  // A link left by an interrupted run would make create_symlink fail.
  fs::remove(next, error);
  // The target is relative to the root, which is also the form current_version accepts.
  fs::create_symlink(std::string(version), next, error);
  if (!error) fs::rename(next, root / "current", error);
  if (error) return std::unexpected(error_text(error));
  // If a step from here on fails, the call reports an error although "current" already names the
  // new version; applying again rewrites both. The version is digits and dots, so it needs no JSON
  // escaping.
  const auto manifest = fmt::format("{{\"current\":\"{}\"}}\n", version);
  const auto manifest_next = root / "manifest.json.next";
  if (auto written =
          brivane_platform::write_whole_file(manifest_next, manifest, fs::perms::owner_read | fs::perms::owner_write)) {
    return std::unexpected(error_text(written));
  }
  fs::rename(manifest_next, root / "manifest.json", error);
  if (error) return std::unexpected(error_text(error));
  return {};
}

}  // namespace brivane_companion

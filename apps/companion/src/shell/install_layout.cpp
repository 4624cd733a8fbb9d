/*
 * Looks on the disk for the link and the manifest two levels above the program file.
 */
#include "apps/companion/src/shell/install_layout.h"

#include <system_error>

#include "platform/own_executable.h"

namespace brivane_companion {

bool runs_from_install_layout(const std::filesystem::path& program) {
  const auto version_folder = program.parent_path();
  const auto root = version_folder.parent_path();
  // A bare "app" has no parent folder, and for "/app" both folder and root are "/"; neither is in
  // a versioned folder.
  if (version_folder.empty() || root.empty() || version_folder == root) return false;
  std::error_code error;
  return std::filesystem::is_symlink(root / "current", error) &&
         std::filesystem::is_regular_file(root / "manifest.json", error);
}

bool runs_from_install_layout() {
  const auto program = brivane_platform::own_executable();
  return program && runs_from_install_layout(*program);
}

}  // namespace brivane_companion

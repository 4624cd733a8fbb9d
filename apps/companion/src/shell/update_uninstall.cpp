/*
 * Deletes a whole install root, found two levels above the program: <root>/0.1.3/brivane_companion
 * gives <root>. The layout test must come first, or remove_all would take the grandparent folder
 * of any program.
 */
#include "apps/companion/src/shell/update_uninstall.h"

#include <system_error>

#include "apps/companion/src/shell/install_layout.h"
#include "platform/os_error.h"

namespace brivane_companion {

std::expected<void, std::string> remove_install_root_of(const std::filesystem::path& program) {
  if (!runs_from_install_layout(program)) return {};
  const auto root = program.parent_path().parent_path();
  std::error_code error;
  std::filesystem::remove_all(root, error);
  if (error) return std::unexpected(brivane_platform::os_error_text(error));
  return {};
}

}  // namespace brivane_companion

#include "core/sensors/src/install/install_helper.h"

namespace brivane_sensors::install {

// The service manager's, the driver package's and the elevation's steps are not part of
// this helper yet: each command fails plainly, so a caller never takes it for done.
std::expected<void, std::string> install_helper() {
  return std::unexpected(std::string("this helper cannot install itself yet"));
}

std::expected<void, std::string> uninstall_helper() {
  return std::unexpected(std::string("this helper cannot uninstall itself yet"));
}

std::expected<void, std::string> remove_helper() {
  return std::unexpected(std::string("this helper cannot remove itself yet"));
}

}  // namespace brivane_sensors::install

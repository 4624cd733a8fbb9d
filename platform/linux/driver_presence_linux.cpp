/*
 * Reports whether a driver is installed and running by looking for two marker files, checked
 * afresh on every call, with paths either given by the caller or taken from the fixed system
 * markers.
 */
#include "platform/driver_presence.h"

#include <system_error>

#include "platform/os_error.h"

namespace brivane_platform {
namespace {

std::expected<bool, std::string> marker_exists(const std::filesystem::path& marker) {
  std::error_code error;
  // Does not follow links, so a marker that is a dangling link still counts as present.
  const auto status = std::filesystem::symlink_status(marker, error);
  // A missing marker or parent folder is a plain "no". Other failures, such as denied access,
  // leave the answer unknown and are returned as text.
  if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory) {
    return std::unexpected(os_error_text(error));
  }
  return std::filesystem::exists(status);
}

class MarkerFiles final : public DriverPresence {
 public:
  MarkerFiles(std::filesystem::path installed, std::filesystem::path running)
      : installed_(std::move(installed)), running_(std::move(running)) {}
  std::expected<bool, std::string> installed() override { return marker_exists(installed_); }
  std::expected<bool, std::string> running() override { return marker_exists(running_); }

 private:
  std::filesystem::path installed_;
  std::filesystem::path running_;
};

}  // namespace

std::shared_ptr<DriverPresence> marker_file_driver_presence(std::filesystem::path installed_marker,
                                                            std::filesystem::path running_marker) {
  return std::make_shared<MarkerFiles>(std::move(installed_marker), std::move(running_marker));
}

std::shared_ptr<DriverPresence> system_driver_presence() {
  return marker_file_driver_presence(kDriverInstalledMarker, kDriverRunningMarker);
}

}  // namespace brivane_platform

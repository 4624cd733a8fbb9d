/*
 * Lists the fixed drives with their used and total bytes. Failing to get the drive list fails the
 * whole reading, whereas a single unreadable drive is logged and left out, so an empty list is
 * still a success.
 */
#include "core/src/companion/readings/volumes.h"

#include <fmt/format.h>

#include "core/log-file/src/log.h"
#include "platform/utf16.h"

namespace brivane_core::companion::readings {
namespace {
constexpr std::string_view kTarget = "brivane_core::companion::readings::platform::storage";
}

ReadingResult<std::vector<DiskSpace>> list_volumes(brivane_platform::Drives& drives) {
  auto roots = drives.logical_drive_strings();
  if (!roots) return ReadingError(fmt::format("GetLogicalDriveStringsW failed: {}", roots.error().text));

  std::vector<DiskSpace> volumes;
  for (const auto& root : *roots) {
    if (root.empty()) continue;
    // Checked before the space query, so drives of other types are never asked for their space.
    if (drives.drive_type(root) != brivane_platform::DriveType::Fixed) continue;
    std::string mount = brivane_platform::utf8_from_utf16(root);
    auto space = drives.disk_free_space(root);
    if (!space) {
      brivane_log::debug(kTarget, "Companion: the drive {} cannot be read: {}", mount, space.error().text);
      continue;
    }
    // Whatever is not available to this user counts as used (quotas, reserved blocks).
    std::uint64_t used =
        space->total_bytes > space->free_bytes_available ? space->total_bytes - space->free_bytes_available : 0;
    // With 100 bytes in total and 30 available, used is 70; if more were available than the total,
    // it is 0 instead of wrapping around.
    volumes.push_back(DiskSpace{std::move(mount), used, space->total_bytes});
  }
  return volumes;
}

}  // namespace brivane_core::companion::readings

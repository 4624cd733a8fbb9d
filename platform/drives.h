// The computer's volumes as the Windows drive calls give them: the list of roots
// (GetLogicalDriveStringsW), each root's type (GetDriveTypeW) and its space
// (GetDiskFreeSpaceExW).
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os_error.h"

namespace brivane_platform {

enum class DriveType : std::uint32_t {
  Unknown = 0,
  NoRootDir = 1,
  Removable = 2,
  Fixed = 3,
  Remote = 4,
  Cdrom = 5,
  Ramdisk = 6,
};

struct DiskFreeSpace {
  std::uint64_t free_bytes_available = 0;  // to the caller, after quotas and reserves
  std::uint64_t total_bytes = 0;
  std::uint64_t total_free_bytes = 0;
};

class Drives {
 public:
  virtual ~Drives() = default;
  // The roots of the mounted volumes, in the system's order.
  virtual std::expected<std::vector<std::u16string>, OsError> logical_drive_strings() = 0;
  virtual DriveType drive_type(std::u16string_view root) = 0;
  virtual std::expected<DiskFreeSpace, OsError> disk_free_space(std::u16string_view root) = 0;
};

std::shared_ptr<Drives> system_drives();

}  // namespace brivane_platform

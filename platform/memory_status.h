// The computer's memory as the Windows memory status (GlobalMemoryStatusEx) gives it.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>

#include "platform/os_error.h"

namespace brivane_platform {

struct MemoryStatus {
  std::uint64_t total_phys = 0;
  std::uint64_t avail_phys = 0;
  // The commit limit: physical memory plus the paging files.
  std::uint64_t total_page_file = 0;
  std::uint64_t avail_page_file = 0;
};

class MemoryStatusSource {
 public:
  virtual ~MemoryStatusSource() = default;
  virtual std::expected<MemoryStatus, OsError> global_memory_status() = 0;
};

std::shared_ptr<MemoryStatusSource> system_memory_status();

}  // namespace brivane_platform

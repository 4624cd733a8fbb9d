#include <cerrno>

#include "platform/linux/kernel_files.h"
#include "platform/linux/linux_system_sources.h"

namespace brivane_platform::linux_backend {
namespace {

class LinuxMemoryStatus final : public MemoryStatusSource {
 public:
  explicit LinuxMemoryStatus(LinuxRoots roots) : roots_(std::move(roots)) {}

  std::expected<MemoryStatus, OsError> global_memory_status() override {
    auto text = read_kernel_file(roots_.proc / "meminfo");
    if (!text) return std::unexpected(os_error(text.error()));
    auto total = meminfo_value(*text, "MemTotal");
    auto available = meminfo_value(*text, "MemAvailable");
    if (!available) {
      // Kernels before 3.14 do not estimate it; free memory and the page cache come close.
      auto free = meminfo_value(*text, "MemFree");
      if (free) available = *free + meminfo_value(*text, "Buffers").value_or(0) + meminfo_value(*text, "Cached").value_or(0);
    }
    if (!total || !available) return std::unexpected(os_error(EINVAL, "/proc/meminfo does not give the memory"));
    std::uint64_t swap_total = meminfo_value(*text, "SwapTotal").value_or(0);
    std::uint64_t swap_free = meminfo_value(*text, "SwapFree").value_or(0);
    MemoryStatus status;
    status.total_phys = *total;
    status.avail_phys = std::min(*available, *total);
    // Windows' commit limit is memory plus the paging files; swap plays the paging file here.
    status.total_page_file = *total + swap_total;
    status.avail_page_file = status.avail_phys + std::min(swap_free, swap_total);
    return status;
  }

 private:
  LinuxRoots roots_;
};

}  // namespace

std::shared_ptr<MemoryStatusSource> make_linux_memory_status(LinuxRoots roots) {
  return std::make_shared<LinuxMemoryStatus>(std::move(roots));
}

}  // namespace brivane_platform::linux_backend

namespace brivane_platform {
std::shared_ptr<MemoryStatusSource> system_memory_status() { return linux_backend::make_linux_memory_status({}); }
}  // namespace brivane_platform

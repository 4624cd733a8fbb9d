/*
 * Reports physical memory and the commit limit in the shape of Windows' memory status, computed
 * from one reading of /proc/meminfo. Total and available memory are required, the latter estimated
 * when the kernel does not give it; missing swap counts as none. The available amounts are clamped
 * so that they never exceed their totals.
 */
#include <algorithm>
#include <cerrno>
#include <mutex>

#include "platform/linux/kernel_files.h"
#include "platform/linux/linux_system_sources.h"

namespace brivane_platform::linux_backend {
namespace {

class LinuxMemoryStatus final : public MemoryStatusSource {
 public:
  explicit LinuxMemoryStatus(LinuxRoots roots) : meminfo_(roots.proc / "meminfo") {}

  std::expected<MemoryStatus, OsError> global_memory_status() override {
    enum Key { kTotal, kAvailable, kFree, kBuffers, kCached, kSwapTotal, kSwapFree, kKeys };
    // In the order of Key, because the enumerators index both this table and the values.
    static constexpr std::string_view kNames[kKeys] = {"MemTotal", "MemAvailable", "MemFree", "Buffers",
                                                       "Cached",   "SwapTotal",    "SwapFree"};
    std::optional<std::uint64_t> values[kKeys];
    {
      // Callers share one reader of the file; the numbers are copied out under the lock, so the
      // arithmetic below needs none.
      std::lock_guard lock(mutex_);
      auto text = meminfo_.read();
      if (!text) return std::unexpected(os_error(text.error()));
      meminfo_values(*text, kNames, values);
    }
    auto total = values[kTotal];
    auto available = values[kAvailable];
    if (!available) {
      // Kernels before 3.14 do not estimate it; free memory and the page cache come close.
      auto free = values[kFree];
      // Without MemFree there is no estimate and the call fails below with EINVAL; missing Buffers
      // or Cached merely add 0.
      if (free) available = *free + values[kBuffers].value_or(0) + values[kCached].value_or(0);
    }
    if (!total || !available) return std::unexpected(os_error(EINVAL, "/proc/meminfo does not give the memory"));
    std::uint64_t swap_total = values[kSwapTotal].value_or(0);
    std::uint64_t swap_free = values[kSwapFree].value_or(0);
    MemoryStatus status;
    status.total_phys = *total;
    status.avail_phys = std::min(*available, *total);
    // Windows' commit limit is memory plus the paging files; swap plays the paging file here.
    status.total_page_file = *total + swap_total;
    // With 8 GiB of memory, 3 of them available, and 2 GiB of swap, 1 free, the limit is 10 GiB
    // and 4 remain.
    status.avail_page_file = status.avail_phys + std::min(swap_free, swap_total);
    return status;
  }

 private:
  std::mutex mutex_;
  KernelFile meminfo_;
};

}  // namespace

std::shared_ptr<MemoryStatusSource> make_linux_memory_status(LinuxRoots roots) {
  return std::make_shared<LinuxMemoryStatus>(std::move(roots));
}

}  // namespace brivane_platform::linux_backend

namespace brivane_platform {
std::shared_ptr<MemoryStatusSource> system_memory_status() { return linux_backend::make_linux_memory_status({}); }
}  // namespace brivane_platform

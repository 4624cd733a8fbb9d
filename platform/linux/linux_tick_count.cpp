#include <time.h>

#include "platform/tick_count.h"

namespace brivane_platform {
namespace {

// CLOCK_BOOTTIME counts from boot and, like the Windows tick count, keeps counting while the
// computer sleeps.
class BootTimeTicks final : public TickCount {
 public:
  std::uint64_t tick_count64() override {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_nsec) / 1'000'000;
  }
};

}  // namespace

std::shared_ptr<TickCount> system_tick_count() { return std::make_shared<BootTimeTicks>(); }

}  // namespace brivane_platform

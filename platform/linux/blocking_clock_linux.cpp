#include <thread>

#include "platform/blocking_clock.h"

namespace brivane_platform {
namespace {

class SystemBlockingClock final : public BlockingClock {
 public:
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  void sleep_for(std::chrono::microseconds duration) override { std::this_thread::sleep_for(duration); }
};

}  // namespace

std::shared_ptr<BlockingClock> system_blocking_clock() {
  static const auto clock = std::make_shared<SystemBlockingClock>();
  return clock;
}

}  // namespace brivane_platform

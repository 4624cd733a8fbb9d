// A monotonic clock with a blocking sleep, for the hardware accesses that wait a few
// milliseconds on a chip or a lock; tests run them on a clock that only moves when slept on.
#pragma once

#include <chrono>
#include <memory>

namespace brivane_platform {

class BlockingClock {
 public:
  virtual ~BlockingClock() = default;
  virtual std::chrono::steady_clock::time_point now() = 0;
  virtual void sleep_for(std::chrono::microseconds duration) = 0;
};

std::shared_ptr<BlockingClock> system_blocking_clock();

}  // namespace brivane_platform

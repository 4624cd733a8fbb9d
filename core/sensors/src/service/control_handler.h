// The service's control handler: Stop and Shutdown raise the stop signal that ends the pipe
// server and then let go of its sending side; Interrogate is answered; every other control
// (pause, continue, parameter change, preshutdown, power and session events, unknown codes)
// is not implemented and changes nothing. Safe to call from any thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "core/src/runtime/watch.h"

namespace brivane_sensors::service {

class ControlHandler {
 public:
  // `stop` is the sending side of the stop signal (false until a stop).
  explicit ControlHandler(brivane_core::runtime::WatchCell<bool> stop);

  // A service_result code.
  std::uint32_t handle(std::uint32_t control);

 private:
  std::mutex mutex_;
  std::optional<brivane_core::runtime::WatchCell<bool>> stop_;
};

}  // namespace brivane_sensors::service

#include "core/sensors/src/service/control_handler.h"

#include "platform/service_host.h"

namespace brivane_sensors::service {

namespace control = brivane_platform::service_control;
namespace result = brivane_platform::service_result;

ControlHandler::ControlHandler(brivane_core::runtime::WatchCell<bool> stop) : stop_(std::move(stop)) {}

std::uint32_t ControlHandler::handle(std::uint32_t code) {
  switch (code) {
    case control::kStop:
    case control::kShutdown: {
      std::lock_guard lock(mutex_);
      if (stop_) {
        stop_->set(true);
        // Dropping the sender closes the signal: a server that missed the value still ends.
        stop_.reset();
      }
      return result::kNoError;
    }
    case control::kInterrogate: return result::kNoError;
    default: return result::kNotImplemented;
  }
}

}  // namespace brivane_sensors::service

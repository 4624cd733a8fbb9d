// The state of a system service. On Linux the services are systemd units, asked through
// systemctl.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace brivane_platform {

enum class ServiceState : std::uint8_t {
  Absent,   // no such service is installed
  Stopped,  // installed, not running
  Running,
};

class ServiceManager {
 public:
  virtual ~ServiceManager() = default;
  // The service's state, or the system's error.
  virtual std::expected<ServiceState, std::string> service_state(std::string_view name) = 0;
};

// systemctl at its fixed place.
std::shared_ptr<ServiceManager> system_service_manager();
// The same through another systemctl program (tests hand in a script).
std::shared_ptr<ServiceManager> systemctl_service_manager(std::string systemctl);

}  // namespace brivane_platform

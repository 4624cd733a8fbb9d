// The service manager's side of a long-running system service: connecting to it, the
// handler it calls with controls, and the status reports it is sent. The codes are those of
// the Windows service control manager, so the service's own logic (which controls stop it,
// what each answers) is written once.
//
// On Linux the service is a systemd unit of Type=notify: the "dispatcher" is reachable when
// systemd handed the process a NOTIFY_SOCKET; status reports are sd_notify messages (Running
// is READY=1, Stopped is STOPPING=1 with its exit code in STATUS=); the controls arrive as
// signals: SIGTERM is Stop, SIGINT is Shutdown and SIGHUP a parameter change.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/os_error.h"

namespace brivane_platform {

namespace service_control {
inline constexpr std::uint32_t kStop = 0x1;
inline constexpr std::uint32_t kPause = 0x2;
inline constexpr std::uint32_t kContinue = 0x3;
inline constexpr std::uint32_t kInterrogate = 0x4;
inline constexpr std::uint32_t kShutdown = 0x5;
inline constexpr std::uint32_t kParamChange = 0x6;
inline constexpr std::uint32_t kPreshutdown = 0xF;
}  // namespace service_control

namespace service_result {
inline constexpr std::uint32_t kNoError = 0;
inline constexpr std::uint32_t kNotImplemented = 120;
// The exit code of a service that stopped after an error.
inline constexpr std::uint32_t kGenFailure = 31;
}  // namespace service_result

enum class ServiceRunState : std::uint8_t { Stopped = 1, Running = 4 };

namespace service_accepts {
inline constexpr std::uint32_t kNone = 0;
inline constexpr std::uint32_t kStopAndShutdown = 0x5;
}  // namespace service_accepts

struct ServiceStatus {
  ServiceRunState state = ServiceRunState::Stopped;
  std::uint32_t controls_accepted = service_accepts::kNone;
  std::uint32_t exit_code = 0;
  friend bool operator==(const ServiceStatus&, const ServiceStatus&) = default;
};

// Called with a control code; answers a result code (service_result). It may be called on
// a thread of the host's own.
using ControlHandler = std::function<std::uint32_t(std::uint32_t control)>;

// While it lives, controls reach the handler; dropping it stops that (a call under way
// finishes first).
class ControlRegistration {
 public:
  virtual ~ControlRegistration() = default;
  // Sends one status report, or gives the system's error.
  virtual std::expected<void, OsError> report(const ServiceStatus& status) = 0;
};

class ServiceHost {
 public:
  virtual ~ServiceHost() = default;

  // Runs `service_main` when the process was started by the service manager and returns
  // after it; otherwise gives the system's error without running it.
  virtual std::expected<void, OsError> run_dispatcher(std::string_view service_name,
                                                      const std::function<void()>& service_main) = 0;

  // Registers the control handler of the service.
  virtual std::expected<std::unique_ptr<ControlRegistration>, OsError> register_control_handler(
      std::string_view service_name, ControlHandler handler) = 0;
};

// systemd: NOTIFY_SOCKET, sd_notify and the signals above.
std::shared_ptr<ServiceHost> system_service_host();

}  // namespace brivane_platform

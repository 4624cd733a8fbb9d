/*
 * Runs the pipe server as a system service. run_service gives service_main to the dispatcher;
 * service_main sets up the log, registers the control handler, reports Running and then blocks in
 * run_server. The stop signal joins the two sides: its sender lives in the ControlHandler, its
 * receiver in the server. A server error goes into the Stopped report and the log, while
 * run_service returns an error only when the dispatcher fails.
 */
#include "core/sensors/src/service/run_service.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <exception>
#include <memory>

#include "core/log-file/src/log.h"
#include "core/log-file/src/log_file.h"
#include "core/sensors/src/service/control_handler.h"
#include "core/sensors/src/version/version.h"
#include "core/src/runtime/runtime.h"
#include "core/src/runtime/watch.h"

namespace brivane_sensors::service {

using brivane_platform::ServiceRunState;
using brivane_platform::ServiceStatus;
namespace accepts = brivane_platform::service_accepts;
namespace result = brivane_platform::service_result;

void init_log(const std::filesystem::path& program_file) {
  // A bare name such as "brivane-sensors" has no parent path, so no log file is made for it.
  if (!program_file.has_parent_path() || brivane_log::logger() != nullptr) return;
  brivane_log::set_logger(
      std::make_shared<brivane_log::LogFile>(program_file.parent_path() / "sensors.log", kLogFileBytes));
  brivane_log::set_max_level(brivane_log::Level::Debug);
}

namespace {

void report_state(brivane_platform::ControlRegistration& registration, const ServiceStatus& status) {
  // A failed report is only a warning; the service carries on.
  if (auto reported = registration.report(status); !reported) {
    brivane_log::warn(kLogTarget, "Sensors: the service's state was not reported: {}", reported.error().text);
  }
}

std::expected<void, std::string> run_server(brivane_core::runtime::WatchReceiver<bool> stop,
                                            server::ServeOptions options) {
  // Declared outside the try block because the coroutine and the shutdown below still need the
  // runtime; only its construction is turned into an error text.
  std::unique_ptr<brivane_core::runtime::Runtime> runtime;
  try {
    runtime = std::make_unique<brivane_core::runtime::Runtime>();
  } catch (const std::exception& error) {
    return std::unexpected(std::string("its runtime cannot start: ") + error.what());
  }
  auto served = boost::asio::co_spawn(
      runtime->executor(), server::serve_pipe(*runtime, std::move(stop), std::move(options)), boost::asio::use_future);
  // Blocks this thread while the runtime's threads serve. An exception that leaves the coroutine
  // would be rethrown here by the future.
  auto outcome = served.get();
  // Connections still waiting are dropped; answers already computing finish first.
  runtime->shutdown();
  return outcome;
}

}  // namespace

void service_main(brivane_platform::ServiceHost& host, server::ServeOptions options) {
  if (auto program_file = options.program_file()) init_log(*program_file);

  brivane_core::runtime::WatchCell<bool> stop(false);
  // The receiver must be taken before the cell is moved into the handler on the next line.
  auto stop_receiver = stop.subscribe();
  auto handler = std::make_shared<ControlHandler>(std::move(stop));
  // The callback holds its own shared_ptr, so the handler lives as long as the host keeps the
  // callback.
  auto registration = host.register_control_handler(
      kServiceName, [handler](std::uint32_t control) { return handler->handle(control); });
  if (!registration) {
    brivane_log::error(kLogTarget, "Sensors: the service stopped: {}", registration.error().text);
    return;
  }

  // Sent before the pipe is created, so a server that cannot start still shows Running first and
  // then Stopped.
  report_state(**registration, ServiceStatus{ServiceRunState::Running, accepts::kStopAndShutdown, 0});
  brivane_log::info(kLogTarget, "Sensors: running, version {}", kHelperVersion);

  auto outcome = run_server(std::move(stop_receiver), std::move(options));

  brivane_log::info(kLogTarget, "Sensors: stopped");
  // Flushes before the Stopped report goes out. The logger can be null, since init_log may not
  // have installed one.
  if (auto logger = brivane_log::logger()) logger->flush();
  report_state(**registration,
               ServiceStatus{ServiceRunState::Stopped, accepts::kNone, outcome ? 0 : result::kGenFailure});
  if (!outcome) brivane_log::error(kLogTarget, "Sensors: the service stopped: {}", outcome.error());
}

std::expected<void, std::string> run_service(brivane_platform::ServiceHost& host, server::ServeOptions options) {
  // The captures by reference hold because the dispatcher keeps this thread until the service has
  // stopped. The options are moved out, so the body can run only once.
  auto dispatched = host.run_dispatcher(kServiceName, [&] { service_main(host, std::move(options)); });
  if (!dispatched) {
    return std::unexpected("brivane-sensors service is started by the service manager only: " +
                           dispatched.error().text);
  }
  return {};
}

}  // namespace brivane_sensors::service

/*
 * Connects a service to systemd: state changes go out through sd_notify, and signals come back as
 * control codes. run_dispatcher runs the service's main function on the calling thread, and that
 * function can register a control handler. Registration starts a second thread that waits for
 * signals and calls the handler there, so the handler runs concurrently with the service.
 */
#include "platform/service_host.h"

#include <signal.h>
#include <systemd/sd-daemon.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "platform/thread_name.h"

namespace brivane_platform {
namespace {

namespace asio = boost::asio;

// SIGHUP takes the default branch, as start() adds no other signal beyond the two named here.
std::uint32_t control_of(int signal_number) {
  switch (signal_number) {
    case SIGTERM: return service_control::kStop;
    case SIGINT: return service_control::kShutdown;
    default: return service_control::kParamChange;
  }
}

std::string notify_message(const ServiceStatus& status) {
  if (status.state == ServiceRunState::Running) return "READY=1\nSTATUS=Running";
  return fmt::format("STOPPING=1\nSTATUS=Stopped, exit code {}", status.exit_code);
}

// The signals are waited for on a thread of their own, as the service manager calls a
// Windows service's handler on its own thread: the handler never waits for the service.
class SignalRegistration final : public ControlRegistration {
 public:
  explicit SignalRegistration(ControlHandler handler) : handler_(std::move(handler)), signals_(io_) {}

  std::expected<void, OsError> start() {
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
      boost::system::error_code error;
      signals_.add(signal_number, error);
      // Returning here leaves thread_ unstarted, which is why the destructor asks joinable().
      if (error) return std::unexpected(os_error(error.value()));
    }
    // The first wait is queued before the thread starts, as run() returns at once when it has no
    // work.
    wait();
    thread_ = std::thread([this] {
      set_current_thread_name("brivane-control");
      io_.run();
    });
    return {};
  }

  ~SignalRegistration() override {
    // A wait is always pending, so run() ends only through stop(). The join must come before the
    // members go away, and it means the handler must not destroy its own registration.
    io_.stop();
    if (thread_.joinable()) thread_.join();
  }

  std::expected<void, OsError> report(const ServiceStatus& status) override {
    const int result = sd_notify(0, notify_message(status).c_str());
    // sd_notify gives a negated errno on failure and 0 when NOTIFY_SOCKET is unset; only a
    // positive result means the message was sent.
    if (result < 0) return std::unexpected(os_error(-result));
    if (result == 0) return std::unexpected(os_error(ENOTCONN, "NOTIFY_SOCKET is not set"));
    return {};
  }

 private:
  void wait() {
    signals_.async_wait([this](const boost::system::error_code& error, int signal_number) {
      if (error) return;
      handler_(control_of(signal_number));
      // One async_wait delivers one signal, so the wait is queued again after the handler returns.
      wait();
    });
  }

  ControlHandler handler_;
  asio::io_context io_;
  // Declared after io_, which it is built on, so it is also destroyed first.
  asio::signal_set signals_;
  std::thread thread_;
};

class SystemdHost final : public ServiceHost {
 public:
  std::expected<void, OsError> run_dispatcher(std::string_view, const std::function<void()>& service_main) override {
    const char* socket = std::getenv("NOTIFY_SOCKET");
    if (socket == nullptr || *socket == '\0') {
      return std::unexpected(os_error(ENOTCONN, "NOTIFY_SOCKET is not set"));
    }
    service_main();
    return {};
  }

  std::expected<std::unique_ptr<ControlRegistration>, OsError> register_control_handler(
      std::string_view, ControlHandler handler) override {
    auto registration = std::make_unique<SignalRegistration>(std::move(handler));
    if (auto started = registration->start(); !started) return std::unexpected(started.error());
    return registration;
  }
};

}  // namespace

std::shared_ptr<ServiceHost> system_service_host() { return std::make_shared<SystemdHost>(); }

}  // namespace brivane_platform

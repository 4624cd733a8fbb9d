/*
 * Runs the service against a scripted service manager and scripted readers, over a real Unix
 * socket in a temporary directory. ScriptedHost calls the service body inside run_dispatcher, so
 * run_service blocks until the service ends. The test that sends controls therefore runs it on a
 * second thread, while the failure tests call it directly because they end without a stop. Results
 * are judged by the recorded reports and the captured log lines.
 */
#include "core/sensors/src/service/run_service.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <mutex>
#include <thread>

#include "core/log-file/src/capturing_logger.h"
#include "core/sensors/src/server/testdata/scripted_readers.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/temp_dir.h"

namespace brivane_sensors::service {
namespace {

using brivane_log::ScopedLogCapture;
using brivane_platform::OsError;
using brivane_platform::ServiceRunState;
using brivane_platform::ServiceStatus;
using brivane_platform::testing::TempDir;
namespace control = brivane_platform::service_control;
using namespace std::chrono_literals;

// A service manager that the test plays: it records the reports and hands the test the
// registered handler.
class ScriptedHost final : public brivane_platform::ServiceHost {
 public:
  // These three settings are read without the mutex, so a test sets them before it starts the
  // service.
  bool reachable = true;
  std::optional<OsError> registration_error;
  std::optional<OsError> report_error;

  std::expected<void, OsError> run_dispatcher(std::string_view name,
                                              const std::function<void()>& service_main) override {
    if (!reachable) return std::unexpected(brivane_platform::os_error(107, "NOTIFY_SOCKET is not set"));
    service_name = std::string(name);
    service_main();
    return {};
  }

  std::expected<std::unique_ptr<brivane_platform::ControlRegistration>, OsError> register_control_handler(
      std::string_view, brivane_platform::ControlHandler handler) override {
    if (registration_error) return std::unexpected(*registration_error);
    {
      std::lock_guard lock(mutex_);
      // Stored before the promise is fulfilled, so send() finds a callable handler once its wait
      // ends.
      handler_ = std::move(handler);
    }
    // A promise can be fulfilled only once, so one host serves one successful registration; a
    // second would throw std::future_error.
    registered_.set_value();
    return std::make_unique<Registration>(*this);
  }

  // Waits for the registration, then sends a control.
  std::uint32_t send(std::uint32_t code) {
    // With registration_error set the promise is never fulfilled, and this would wait forever.
    registered_future_.wait();
    // The lock is held while the handler runs, so a handler that reported a state from inside the
    // call would deadlock. ControlHandler only touches the stop signal; the Stopped report comes
    // from the service's thread and waits until the lock is free.
    std::lock_guard lock(mutex_);
    return handler_(code);
  }

  std::vector<ServiceStatus> reports() {
    std::lock_guard lock(mutex_);
    return reports_;
  }

  std::string service_name;

 private:
  class Registration final : public brivane_platform::ControlRegistration {
   public:
    explicit Registration(ScriptedHost& host) : host_(host) {}
    std::expected<void, OsError> report(const ServiceStatus& status) override {
      std::lock_guard lock(host_.mutex_);
      // Recorded before the scripted error is returned, so reports() also counts reports that
      // failed.
      host_.reports_.push_back(status);
      if (host_.report_error) return std::unexpected(*host_.report_error);
      return {};
    }

   private:
    // A plain reference: the host must outlive the registration, which holds here because the
    // fixture owns the host.
    ScriptedHost& host_;
  };

  std::mutex mutex_;
  brivane_platform::ControlHandler handler_;
  std::vector<ServiceStatus> reports_;
  std::promise<void> registered_;
  // Must be declared after registered_, since members are initialised in that order. Sharing the
  // future lets send() wait on it repeatedly.
  std::shared_future<void> registered_future_ = registered_.get_future().share();
};

// Asks the socket for the version and compares the whole answer. A failed connect leaves the text
// empty and gives false, so it can be used for polling. The read loop ends at end of stream, so it
// relies on the server closing the connection after its answer.
bool answers_version(const std::filesystem::path& socket) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The extra byte copies the terminating NUL; path and NUL together must fit in sun_path.
  std::memcpy(address.sun_path, socket.c_str(), socket.native().size() + 1);
  std::string got;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    (void)!::write(fd, "version\n", 8);
    char buffer[128];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return got == "{\"version\":{\"version\":\"0.2.0\"}}\n";
}

// 0x5 is what kStopAndShutdown must equal, written out so that a changed constant fails the test.
const ServiceStatus kRunning{ServiceRunState::Running, 0x5, 0};

struct RunServiceTest : ::testing::Test {
  ScopedLogCapture log;
  TempDir dir;
  ScriptedHost host;
  std::filesystem::path socket = dir / "brivane-companion-sensors.sock";

  // Copies socket at the time of the call, so a test that wants another path must set it first.
  // The program_file callback points into the fixture's directory, which puts sensors.log's place
  // there too.
  server::ServeOptions options() {
    return server::ServeOptions{
        .socket_path = socket,
        .program_file = [this] { return std::expected<std::filesystem::path, OsError>(dir / "brivane-sensors"); },
        .readers = std::make_shared<server::testing::ScriptedReaders>(),
        .start_frames = [](const std::filesystem::path& d) { return frames::start_frames(d); },
        .clock = brivane_core::runtime::system_clock(),
    };
  }
  std::vector<std::string> lines() { return log->lines_of(kLogTarget); }
};

TEST_F(RunServiceTest, WithoutTheServiceManagerItDoesNotStart) {
  host.reachable = false;
  auto outcome = run_service(host, options());
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(),
            "brivane-sensors service is started by the service manager only: NOTIFY_SOCKET is not set (os error 107)");
  // The service body never ran, so nothing was logged.
  EXPECT_TRUE(lines().empty());
}

TEST_F(RunServiceTest, RunsUntilStoppedAndReportsEachState) {
  auto service = std::async(std::launch::async, [&] { return run_service(host, options()); });
  // Running is reported before the socket exists, so the test polls for a real answer: up to 2000
  // tries with 5 ms between them, about 10 seconds of sleep.
  for (int i = 0; i < 2000 && !answers_version(socket); ++i) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(answers_version(socket));
  EXPECT_EQ(host.service_name, "BrivaneSensors");
  EXPECT_EQ(host.reports(), std::vector<ServiceStatus>{kRunning});

  // Controls that are not a stop change nothing.
  EXPECT_EQ(host.send(control::kPause), 120u);
  EXPECT_EQ(host.send(control::kPreshutdown), 120u);
  EXPECT_EQ(host.send(control::kInterrogate), 0u);
  EXPECT_TRUE(answers_version(socket));

  EXPECT_EQ(host.send(control::kStop), 0u);
  ASSERT_EQ(service.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(service.get());
  EXPECT_EQ(host.reports(), (std::vector<ServiceStatus>{kRunning, ServiceStatus{ServiceRunState::Stopped, 0, 0}}));
  auto all = lines();
  // Only the first two lines and the last are fixed; the server may log more in between.
  ASSERT_GE(all.size(), 3u);
  EXPECT_EQ(all.front(), "INFO Sensors: running, version 0.2.0");
  EXPECT_EQ(all[1], "INFO Sensors: reading the sensors of an Intel processor");
  EXPECT_EQ(all.back(), "INFO Sensors: stopped");
  EXPECT_FALSE(std::filesystem::exists(socket));
}

TEST_F(RunServiceTest, AServerThatCannotStartStopsTheServiceWithExitCode31) {
  // The "missing" directory is never created, so the socket cannot be made there and the server
  // ends by itself.
  socket = dir / "missing" / "brivane-companion-sensors.sock";
  // Still a success: the dispatcher ran, and the server's error shows only in the exit code and
  // the log.
  ASSERT_TRUE(run_service(host, options()));
  EXPECT_EQ(host.reports(), (std::vector<ServiceStatus>{kRunning, ServiceStatus{ServiceRunState::Stopped, 0, 31}}));
  auto all = lines();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0], "INFO Sensors: running, version 0.2.0");
  EXPECT_EQ(all[2], "INFO Sensors: stopped");
  // The error line follows "stopped" because service_main logs it after the Stopped report.
  EXPECT_EQ(all[3],
            "ERROR Sensors: the service stopped: the pipe cannot be created: No such file or directory (os error 2)");
}

TEST_F(RunServiceTest, AHandlerThatCannotBeRegisteredReportsNothing) {
  host.registration_error = brivane_platform::os_error(22);
  ASSERT_TRUE(run_service(host, options()));
  // Registration comes before the first report, and without it there is nothing to report through.
  EXPECT_TRUE(host.reports().empty());
  EXPECT_EQ(lines(), std::vector<std::string>{"ERROR Sensors: the service stopped: Invalid argument (os error 22)"});
}

TEST_F(RunServiceTest, AReportThatFailsIsOnlyLogged) {
  host.report_error = brivane_platform::os_error(111);
  // The server's own failure ends the service, so this test needs no stop control.
  socket = dir / "missing" / "brivane-companion-sensors.sock";
  ASSERT_TRUE(run_service(host, options()));
  EXPECT_EQ(host.reports().size(), 2u);
  int warned = 0;
  for (const auto& line : lines()) {
    if (line == "WARN Sensors: the service's state was not reported: Connection refused (os error 111)") ++warned;
  }
  // One warning for Running and one for Stopped: the first failure does not keep the second report
  // from being tried.
  EXPECT_EQ(warned, 2);
}

TEST(InitLog, WritesSensorsLogBesideTheProgramUnlessALoggerIsThere) {
  TempDir dir;
  {
    // The capture is the installed logger here, so init_log returns early and creates no file. Its
    // scope must end before the second init_log call, which needs the logger to be null again.
    ScopedLogCapture capture;
    init_log(dir / "brivane-sensors");
    brivane_log::info(kLogTarget, "Sensors: kept by the capture");
    EXPECT_TRUE(capture->has_message("Sensors: kept by the capture"));
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "sensors.log"));

  init_log(dir / "brivane-sensors");
  brivane_log::debug(kLogTarget, "Sensors: a debug line");
  brivane_log::trace(kLogTarget, "Sensors: a trace line");
  // The logger is global, so it is removed before the file is read and before the temporary
  // directory goes away.
  brivane_log::set_logger(nullptr);
  brivane_log::set_logging_off();
  auto text = brivane_platform::testing::file_bytes(dir / "sensors.log");
  EXPECT_NE(text.find("DEBUG brivane_sensors::service: Sensors: a debug line\n"), std::string::npos) << text;
  // The level is Debug, so the trace line must be missing from the file.
  EXPECT_EQ(text.find("trace"), std::string::npos);
}

}  // namespace
}  // namespace brivane_sensors::service

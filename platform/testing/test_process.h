// Child programs for tests: a program started with its arguments and extra environment,
// whose standard output is read line by line and which is ended when dropped; and a
// private D-Bus session bus, so that a test's players and readers meet nobody else's.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/testing/temp_dir.h"
#include "platform/unique_fd.h"

namespace brivane_platform::testing {

class TestProcess {
 public:
  using Environment = std::vector<std::pair<std::string, std::string>>;

  // Starts argv[0] (looked up on PATH when it has no slash) with `environment` added to
  // this process's own.
  explicit TestProcess(std::vector<std::string> argv, const Environment& environment = {});
  ~TestProcess();  // SIGTERM, then waits for the child
  TestProcess(const TestProcess&) = delete;
  TestProcess& operator=(const TestProcess&) = delete;

  bool started() const { return pid_ > 0; }
  // The next line of its standard output without the line feed; none at its end or when
  // `limit` passed first.
  std::optional<std::string> read_line(std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  pid_t pid_ = -1;
  UniqueFd stdout_;
  std::string buffered_;
};

class PrivateSessionBus {
 public:
  PrivateSessionBus();  // starts dbus-daemon --session on a socket in a private folder
  // "unix:path=..."; empty when the daemon did not start.
  const std::string& address() const { return address_; }
  // For child programs: DBUS_SESSION_BUS_ADDRESS set to this bus.
  TestProcess::Environment environment() const { return {{"DBUS_SESSION_BUS_ADDRESS", address_}}; }

 private:
  TempDir folder_;
  std::optional<TestProcess> daemon_;
  std::string address_;
};

}  // namespace brivane_platform::testing

/*
 * Tells whether a systemd unit is absent, running or stopped by running systemctl show and reading
 * its "Name=value" lines. The program's output is read first, then its end is awaited, and the
 * text is trusted only after a zero exit code. Failures come back as readable text.
 */
#include "platform/service_manager.h"

#include <fmt/format.h>
#include <signal.h>

#include "platform/linux/spawn_program.h"
#include "platform/os_error.h"

namespace brivane_platform {
namespace {

// systemctl's answer is a few short lines; anything longer is not read.
constexpr std::size_t kMaxAnswer = 4096;
constexpr std::chrono::seconds kSystemctlLimit{30};

// The value of "Name=value" among the lines of systemctl show.
std::string_view property(std::string_view text, std::string_view name) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // For "ActiveState" and the line "ActiveState=active", the character at index 11 is '=' and
    // the result is "active". The size test keeps that index inside the line, and the '=' test
    // refuses longer names with the same beginning.
    if (line.size() > name.size() && line.starts_with(name) && line[name.size()] == '=') {
      return line.substr(name.size() + 1);
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  // A missing property and one with an empty value look the same to the caller.
  return {};
}

class Systemctl final : public ServiceManager {
 public:
  explicit Systemctl(std::string program) : program_(std::move(program)) {}

  std::expected<ServiceState, std::string> service_state(std::string_view name) override {
    // The unit's name is one argument after "--", never read as an option.
    std::vector<std::string> argv = {program_, "show",           "--property=LoadState", "--property=ActiveState",
                                     "--",     std::string(name)};
    auto spawned = linux_backend::spawn_program(argv, /*capture_output=*/true);
    if (!spawned) return std::unexpected(fmt::format("systemctl cannot run: {}", os_error_text(spawned.error())));
    // Reading comes before waiting, so the child cannot block on a full pipe while this side waits
    // for its end.
    auto output = linux_backend::read_to_end(std::move(spawned->output), kMaxAnswer);
    // systemctl gives up on the service manager after 25 s of its own.
    auto end = linux_backend::wait_program(spawned->pid, kSystemctlLimit);
    // The outer value is missing if the wait failed, the inner one if the program still runs.
    // After the kill, the second wait reaps the child so that no zombie stays behind.
    if (end && !*end) {
      ::kill(spawned->pid, SIGKILL);
      (void)linux_backend::wait_program(spawned->pid, kSystemctlLimit);
      return std::unexpected(std::string("systemctl did not answer in time"));
    }
    if (!end) return std::unexpected(fmt::format("systemctl's end could not be told: {}", os_error_text(end.error())));
    if (!output)
      return std::unexpected(fmt::format("systemctl's answer did not read: {}", os_error_text(output.error())));
    if ((*end)->code != 0) return std::unexpected(fmt::format("systemctl exited with {}", (*end)->code));

    const std::string_view load = property(*output, "LoadState");
    const std::string_view active = property(*output, "ActiveState");
    if (load.empty() || active.empty()) return std::unexpected(std::string("systemctl did not tell the unit's state"));
    // This is asked first because systemctl show also answers for a unit it does not know, with an
    // ActiveState of "inactive".
    if (load == "not-found") return ServiceState::Absent;
    // Other states, such as "inactive", "failed" or "activating", count as Stopped.
    if (active == "active" || active == "reloading") return ServiceState::Running;
    return ServiceState::Stopped;
  }

 private:
  std::string program_;
};

}  // namespace

std::shared_ptr<ServiceManager> systemctl_service_manager(std::string systemctl) {
  return std::make_shared<Systemctl>(std::move(systemctl));
}

std::shared_ptr<ServiceManager> system_service_manager() { return systemctl_service_manager("/usr/bin/systemctl"); }

}  // namespace brivane_platform

#include "platform/elevation.h"

#include "platform/linux/elevation_linux.h"

#include <unistd.h>

#include "platform/linux/spawn_program.h"
#include "platform/os_error.h"

namespace brivane_platform {
namespace {

// pkexec's exit codes when nothing of the program ran because the user did not approve:
// 126, the authentication dialog was dismissed; 127, the user is not authorised or the
// authentication failed (a wrong password three times).
constexpr std::uint32_t kPkexecDismissed = 126;
constexpr std::uint32_t kPkexecNotAuthorised = 127;

bool declined_by_pkexec(std::uint32_t code) { return code == kPkexecDismissed || code == kPkexecNotAuthorised; }

class SpawnedProcess final : public ElevatedProcess {
 public:
  SpawnedProcess(pid_t pid, bool through_pkexec) : pid_(pid), through_pkexec_(through_pkexec) {}

  ~SpawnedProcess() override {
    // Reaps a program that has ended; one still running is left to run.
    if (!ended_) (void)linux_backend::wait_program(pid_, std::chrono::milliseconds(0));
  }

  std::expected<std::optional<ElevatedExit>, std::string> wait_for(std::chrono::milliseconds limit) override {
    if (ended_) return std::optional<ElevatedExit>(*ended_);
    auto end = linux_backend::wait_program(pid_, limit);
    if (!end) return std::unexpected(os_error_text(end.error()));
    if (!*end) return std::optional<ElevatedExit>{};
    ended_ = ElevatedExit{through_pkexec_ && declined_by_pkexec((*end)->code), (*end)->code};
    return std::optional<ElevatedExit>(*ended_);
  }

 private:
  pid_t pid_;
  bool through_pkexec_;
  std::optional<ElevatedExit> ended_;
};

class SystemElevation final : public Elevation {
 public:
  // `pkexec` empty: through /usr/bin/pkexec unless already root.
  explicit SystemElevation(std::string pkexec) : pkexec_(std::move(pkexec)) {}

  std::expected<std::unique_ptr<ElevatedProcess>, ElevatedStartFailure> start(const std::string& program,
                                                                              const std::string& argument) override {
    // Already root: nothing to ask for.
    const bool through_pkexec = !pkexec_.empty() || ::geteuid() != 0;
    std::vector<std::string> argv;
    if (through_pkexec) argv.push_back(pkexec_.empty() ? "/usr/bin/pkexec" : pkexec_);
    argv.push_back(program);
    argv.push_back(argument);
    auto spawned = linux_backend::spawn_program(argv, /*capture_output=*/false);
    if (!spawned) return std::unexpected(ElevatedStartFailure{false, os_error_text(spawned.error())});
    return std::make_unique<SpawnedProcess>(spawned->pid, through_pkexec);
  }

 private:
  std::string pkexec_;
};

}  // namespace

std::shared_ptr<Elevation> system_elevation() { return std::make_shared<SystemElevation>(std::string()); }

namespace linux_backend {
std::shared_ptr<Elevation> pkexec_elevation(std::string pkexec) {
  return std::make_shared<SystemElevation>(std::move(pkexec));
}
}  // namespace linux_backend

}  // namespace brivane_platform

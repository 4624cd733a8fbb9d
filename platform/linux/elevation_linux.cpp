#include "platform/elevation.h"

#include <unistd.h>

#include "platform/linux/spawn_program.h"
#include "platform/os_error.h"

namespace brivane_platform {
namespace {

// pkexec's exit code when the user dismissed its authentication dialog.
constexpr std::uint32_t kPkexecDismissed = 126;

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
    ended_ = ElevatedExit{through_pkexec_ && (*end)->code == kPkexecDismissed, (*end)->code};
    return std::optional<ElevatedExit>(*ended_);
  }

 private:
  pid_t pid_;
  bool through_pkexec_;
  std::optional<ElevatedExit> ended_;
};

class SystemElevation final : public Elevation {
 public:
  std::expected<std::unique_ptr<ElevatedProcess>, ElevatedStartFailure> start(const std::string& program,
                                                                              const std::string& argument) override {
    // Already root: nothing to ask for.
    const bool through_pkexec = ::geteuid() != 0;
    std::vector<std::string> argv;
    if (through_pkexec) argv.push_back("/usr/bin/pkexec");
    argv.push_back(program);
    argv.push_back(argument);
    auto spawned = linux_backend::spawn_program(argv, /*capture_output=*/false);
    if (!spawned) return std::unexpected(ElevatedStartFailure{false, os_error_text(spawned.error())});
    return std::make_unique<SpawnedProcess>(spawned->pid, through_pkexec);
  }
};

}  // namespace

std::shared_ptr<Elevation> system_elevation() { return std::make_shared<SystemElevation>(); }

}  // namespace brivane_platform

/*
 * Installs, starts, stops and removes systemd units by writing unit files and running systemctl.
 * State queries go to a ServiceManager built on the same systemctl path, while the changing
 * commands share one private helper that runs the program, waits for it and turns its exit code
 * into an error text. Installing puts the complete file in place before systemd is told to reload;
 * removing disables the unit before its file goes.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <fmt/format.h>

#include "platform/service_setup.h"
#include "platform/spawned_process.h"

namespace brivane_platform {
namespace {

constexpr std::chrono::seconds kSystemctlLimit{90};

class SystemctlSetup final : public ServiceSetup {
 public:
  // states_ is built from the member systemctl_, as the parameter has been moved from by then.
  // That needs systemctl_ to stay declared before states_.
  SystemctlSetup(std::string systemctl, std::filesystem::path unit_folder)
      : systemctl_(std::move(systemctl)),
        unit_folder_(std::move(unit_folder)),
        states_(systemctl_service_manager(systemctl_)),
        launcher_(system_process_launcher()) {}

  std::expected<ServiceState, std::string> service_state(std::string_view name) override {
    return states_->service_state(name);
  }

  // Nothing is opened: the check is only that the effective user is root, so callers learn early
  // that they lack the rights.
  std::expected<void, OsError> open_manager() override {
    if (::geteuid() != 0) return std::unexpected(os_error(EPERM));
    return {};
  }

  std::expected<void, std::string> register_unit(std::string_view name, std::string_view text) override {
    const auto path = unit_folder_ / std::string(name);
    // Name "a.service" in process 42 gives ".a.service.42". It lies in the unit folder itself, so
    // the rename stays within one folder and replaces the unit in one step.
    const auto temporary = unit_folder_ / fmt::format(".{}.{}", name, ::getpid());
    // O_EXCL makes an existing file of that name an error instead of overwriting it.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
      return std::unexpected(fmt::format("{} cannot be written: {}", temporary.string(), os_error_text(errno)));
    std::size_t done = 0;
    // write() may take only part of the text, so the loop goes on from the bytes already done.
    while (done < text.size()) {
      ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    // fsync runs only after a full write, and the error is kept before close() can change errno.
    const int code = done == text.size() && ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    if (code != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) {
      // Saved before unlink(), which may set errno itself.
      const int failed = code != 0 ? code : errno;
      ::unlink(temporary.c_str());
      return std::unexpected(fmt::format("{} cannot be written: {}", path.string(), os_error_text(failed)));
    }
    // systemd must read the new file before the unit is enabled. If either command fails, the unit
    // file stays in place.
    if (auto reloaded = systemctl({"daemon-reload"}); !reloaded) return reloaded;
    return systemctl({"enable", "--", std::string(name)});
  }

  std::expected<void, std::string> start(std::string_view name) override {
    // With --no-block, systemctl returns once the job is queued; success does not mean the unit is
    // running yet. The same holds for stop().
    return systemctl({"start", "--no-block", "--", std::string(name)});
  }

  std::expected<void, std::string> stop(std::string_view name) override {
    return systemctl({"stop", "--no-block", "--", std::string(name)});
  }

  std::expected<void, std::string> remove_unit(std::string_view name) override {
    // Disabling needs the unit file to find its install links, so it comes before the unlink.
    if (auto disabled = systemctl({"disable", "--", std::string(name)}); !disabled) return disabled;
    const auto path = unit_folder_ / std::string(name);
    // A file that is already gone counts as removed.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      return std::unexpected(fmt::format("{} cannot be removed: {}", path.string(), os_error_text(errno)));
    }
    return systemctl({"daemon-reload"});
  }

 private:
  std::expected<void, std::string> systemctl(std::vector<std::string> arguments) {
    // The program goes in front, which moves the subcommand to arguments[1], where the error texts
    // take it from.
    arguments.insert(arguments.begin(), systemctl_);
    auto child = launcher_->start(arguments, ChildStreams::Discard);
    if (!child) return std::unexpected(fmt::format("systemctl cannot run: {}", child.error().text));
    auto ended = (*child)->wait(kSystemctlLimit);
    // A timeout also lands here. The whole process group is killed, and the second wait reaps the
    // child.
    if (!ended) {
      (*child)->end_group();
      (void)(*child)->wait(kSystemctlLimit);
      return std::unexpected(fmt::format("systemctl {} did not end: {}", arguments[1], ended.error().text));
    }
    if (*ended != 0) return std::unexpected(fmt::format("systemctl {} exited with {}", arguments[1], *ended));
    return {};
  }

  std::string systemctl_;
  std::filesystem::path unit_folder_;
  std::shared_ptr<ServiceManager> states_;
  std::shared_ptr<ProcessLauncher> launcher_;
};

}  // namespace

std::shared_ptr<ServiceSetup> systemctl_service_setup(std::string systemctl, std::filesystem::path unit_folder) {
  return std::make_shared<SystemctlSetup>(std::move(systemctl), std::move(unit_folder));
}

std::shared_ptr<ServiceSetup> system_service_setup() {
  return systemctl_service_setup("/usr/bin/systemctl", kSystemUnitFolder);
}

}  // namespace brivane_platform

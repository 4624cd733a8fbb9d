/*
 * Puts the sensors service and the PawnIO driver on a computer and takes them off again, reaching
 * services, processes, elevation and time through the SetupSystem passed in. Installing opens the
 * service manager, checks the folder chain, brings PawnIO if it is absent, stops a unit that
 * exists, copies the files, then registers and starts the unit. A step that fails returns its
 * error text at once, so later steps can rely on earlier ones. The marker file carries knowledge
 * between runs: installing PawnIO writes it, and uninstalling takes PawnIO away only when it finds
 * it. remove_helper starts its own program elevated with "uninstall", waits for it, then deletes
 * the removal copy.
 */
#include "core/sensors/src/install/install_helper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "core/sensors/src/install/install_folder.h"
#include "core/sensors/src/install/service_unit.h"
#include "platform/file_digest.h"

namespace brivane_sensors::install {

namespace fs = std::filesystem;
using brivane_platform::ServiceState;
using Failure = std::unexpected<std::string>;

namespace {

// With the limit below, a service that never stops is slept on 75 times (15 s / 200 ms).
constexpr std::chrono::milliseconds kStopPoll{200};
constexpr std::chrono::seconds kStopLimit{15};
// Used twice when the setup hangs: for the first wait, and again for the wait after its process
// group was ended.
constexpr std::chrono::seconds kSetupLimit{300};
// The person answers the elevation prompt within this time too, so it is far longer than the
// uninstall itself takes.
constexpr std::chrono::seconds kElevatedLimit{3600};
// The installer's "done, the restart finishes it" (3010), as a Linux exit status keeps it: its
// low eight bits.
constexpr std::uint32_t kRestartNeeded = 3010 & 0xFF;

// Flushes after each line because PawnIO's setup inherits the console: a line still in the buffer
// would appear after the setup's own output.
template <typename... Args>
void say(SetupSystem& system, fmt::format_string<Args...> format, Args&&... args) {
  fmt::print(system.out, format, std::forward<Args>(args)...);
  std::fputc('\n', system.out);
  std::fflush(system.out);
}

std::string error_text(int code) { return brivane_platform::os_error_text(code); }

// Gives false when either path is missing, since the error is dropped. A first install therefore
// counts as "different" and copies, and a missing source is reported by the copy that follows.
bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code error;
  return fs::equivalent(a, b, error);
}

// Copies through a temporary file beside the destination, renamed over it at the end, so a
// reader (or a service that starts) never meets half a file. Keeps the source's mode bits of
// execution; the copy is root's and nobody else may write it.
std::expected<void, int> copy_through_temporary(const fs::path& from, const fs::path& to) {
  const int source = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0) return std::unexpected(errno);
  struct stat status {};
  if (::fstat(source, &status) != 0) {
    // Saved before close, which may overwrite errno.
    const int code = errno;
    ::close(source);
    return std::unexpected(code);
  }
  // Only the owner's execute bit of the source counts: 0700 becomes 0755 and 0640 becomes 0644.
  const mode_t mode = (status.st_mode & S_IXUSR) != 0 ? 0755 : 0644;
  // It must lie in the destination's own folder, because rename replaces a file in one step only
  // within a file system. For PresentMon and process 4321 the name is ".PresentMon.4321".
  const fs::path temporary = to.parent_path() / fmt::format(".{}.{}", to.filename().string(), ::getpid());
  // O_EXCL makes the open fail if the name exists already, even as a link, so the bytes go only
  // into a file made here.
  const int target = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
  if (target < 0) {
    const int code = errno;
    ::close(source);
    return std::unexpected(code);
  }
  char buffer[65536];
  int code = 0;
  for (;;) {
    ssize_t n = ::read(source, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      code = errno;
      break;
    }
    if (n == 0) break;
    // A write may take fewer bytes than asked: if 40000 of 65536 are taken, the next round sends
    // the other 25536 from offset 40000.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(target, buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      // A write that takes nothing sets no errno and would repeat forever, so it ends as EIO.
      if (w <= 0) {
        code = w < 0 ? errno : EIO;
        break;
      }
      done += w;
    }
    // The break above leaves only the inner loop; this one stops the reading too.
    if (code != 0) break;
  }
  // The mode given to open is cut by the umask (0755 under 077 gives 0700), so it is set again in
  // full.
  if (code == 0 && ::fchmod(target, mode) != 0) code = errno;
  // The data reaches the disk before the rename, so that after a power cut the final name does not
  // stand for an empty or partial file.
  if (code == 0 && ::fsync(target) != 0) code = errno;
  ::close(source);
  ::close(target);
  if (code == 0 && ::rename(temporary.c_str(), to.c_str()) != 0) code = errno;
  // On failure only the temporary file goes; an older file at the destination is still whole, as
  // the rename is the last step.
  if (code != 0) {
    ::unlink(temporary.c_str());
    return std::unexpected(code);
  }
  return {};
}

// Removes a file; a missing one is fine. The error text otherwise.
std::expected<void, std::string> remove_file(const fs::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(error_text(errno));
  return {};
}

// For leftovers that must not fail the command: the person is told and the work goes on.
void remove_or_say(SetupSystem& system, const fs::path& path) {
  if (auto removed = remove_file(path); !removed) say(system, "{} was left: {}", path.string(), removed.error());
}

SetupResult open_manager(SetupSystem& system) {
  if (auto opened = system.services->open_manager(); !opened) {
    return Failure(
        fmt::format("Run brivane-sensors as administrator: the service manager refused ({})", opened.error().text));
  }
  return {};
}

// A unit in any state but Running needs no stop and succeeds at once. Otherwise the stop is only a
// request, and the polled state decides when it is done, so callers may replace or remove the unit
// once this succeeds.
SetupResult stop_service(SetupSystem& system) {
  auto state = system.services->service_state(kUnitName);
  if (!state) return Failure(state.error());
  if (*state != ServiceState::Running) return {};
  if (auto stopped = system.services->stop(kUnitName); !stopped) {
    return Failure(fmt::format("the service cannot stop: {}", stopped.error()));
  }
  const auto start = system.now();
  for (;;) {
    // Time comes from system.now and system.sleep, not from the real clock, so a caller can supply
    // both. The limit is tested before the state: after 15 s the state is not asked again.
    if (system.now() - start >= kStopLimit) return Failure(std::string("the service did not stop in time"));
    auto now_state = system.services->service_state(kUnitName);
    if (!now_state) return Failure(now_state.error());
    if (*now_state != ServiceState::Running) return {};
    system.sleep(kStopPoll);
  }
}

// The action is passed as an argument of its own, with no shell between. Exit codes 0 and 194 are
// success; 194 is what remains of 3010, which is 11 * 256 + 194.
SetupResult run_pawnio_setup(SetupSystem& system, const fs::path& setup, std::string_view action) {
  auto child =
      system.launcher->start({setup.string(), std::string(action), "-silent"}, brivane_platform::ChildStreams::Inherit);
  if (!child) return Failure(fmt::format("PawnIO's setup cannot run from {}: {}", setup.string(), child.error().text));
  auto ended = (*child)->wait(kSetupLimit);
  // No exit code within the limit: the whole group is ended, as the setup may have children of its
  // own, and the second wait collects the process. Its result no longer matters.
  if (!ended) {
    (*child)->end_group();
    (void)(*child)->wait(kSetupLimit);
    return Failure(fmt::format("PawnIO's setup ({}) did not end: {}", action, ended.error().text));
  }
  if (*ended == 0) return {};
  if (*ended == kRestartNeeded) {
    say(system, "PawnIO's setup ({}) finishes when Linux restarts.", action);
    return {};
  }
  return Failure(fmt::format("PawnIO's setup ({}) failed ({})", action, *ended));
}

SetupResult make_folder(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return Failure(fmt::format("{} cannot be made: {}", folder.string(), error_text(error.value())));
  return {};
}

// Expects the folder chain to be checked already. It copies the setup, compares its digest, writes
// the marker and only then runs the setup.
SetupResult install_pawnio(SetupSystem& system, const fs::path& source) {
  const fs::path& folder = system.install_folder;
  if (auto made = make_folder(folder); !made) return made;
  const fs::path setup = folder / kPawnioSetupFile;
  // When the helper runs from its install folder the setup is already in place, and only the
  // digest check remains.
  if (!same_file(source, folder)) {
    if (auto copied = copy_through_temporary(source / kPawnioSetupFile, setup); !copied) {
      return Failure(fmt::format("{} cannot be written: {}", setup.string(), error_text(copied.error())));
    }
  }
  // The digest is taken from the copy that will run, not from the shipped file, so a change to the
  // source after copying has no effect.
  if (auto checked = check_pinned_sha256(setup, "PawnIO's setup", system.pawnio_setup_sha256); !checked) {
    remove_or_say(system, setup);
    return checked;
  }
  // Written before the setup runs: if this process dies midway, a later uninstall still knows that
  // the helper brought PawnIO. A setup that fails takes the marker away again below.
  const fs::path marker = folder / kPawnioMarker;
  const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return Failure(fmt::format("{} cannot be written: {}", marker.string(), error_text(errno)));
  ::close(fd);
  say(system, "Installing PawnIO\u2026");
  if (auto ran = run_pawnio_setup(system, setup, "-install"); !ran) {
    for (const auto& path : {setup, marker}) {
      if (auto removed = remove_file(path); !removed) say(system, "{}", removed.error());
    }
    return ran;
  }
  say(system, "PawnIO is installed.");
  return {};
}

// Expects the service to be stopped. Each file is skipped when source and destination are the
// same, as in a repair run from the install folder.
SetupResult copy_helper_files(SetupSystem& system, const fs::path& program, const fs::path& source) {
  const fs::path& folder = system.install_folder;
  // Creates the install folder as well, which may not exist yet when PawnIO was there before and
  // install_pawnio was skipped.
  if (auto made = make_folder(folder / kModulesFolder); !made) return made;
  const fs::path helper = folder / kProgramFile;
  if (!same_file(program, helper)) {
    if (auto copied = copy_through_temporary(program, helper); !copied) {
      return Failure(fmt::format("{} cannot be written: {}", helper.string(), error_text(copied.error())));
    }
  }
  for (std::string_view module : kModuleFiles) {
    const fs::path from = source / kModulesFolder / module;
    const fs::path to = folder / kModulesFolder / module;
    if (same_file(from, to)) continue;
    if (auto copied = copy_through_temporary(from, to); !copied) {
      return Failure(fmt::format("the module {} cannot be copied: {}", module, error_text(copied.error())));
    }
  }
  // PresentMon has no Linux build: a helper shipped without it installs without it, and its
  // frame questions answer that a file is missing.
  std::error_code error;
  if (!fs::exists(source / kPresentMonFile, error)) {
    say(system, "PresentMon is not shipped with this helper; frame rates are not measured.");
    return {};
  }
  for (std::string_view file : {kPresentMonFile, kPresentMonLicence}) {
    if (same_file(source / file, folder / file)) continue;
    if (auto copied = copy_through_temporary(source / file, folder / file); !copied) {
      return Failure(fmt::format("{} cannot be copied: {}", file, error_text(copied.error())));
    }
  }
  // Checked even if nothing was copied, so running from the install folder also finds a changed
  // PresentMon. A mismatch deletes the file and ends the install before the unit is registered.
  const fs::path presentmon = folder / kPresentMonFile;
  if (auto checked = check_pinned_sha256(presentmon, "PresentMon", system.presentmon_sha256); !checked) {
    remove_or_say(system, presentmon);
    return checked;
  }
  return {};
}

}  // namespace

// Compares as text, so the expected digest must be written exactly as file_sha256 writes it,
// letter case included.
SetupResult check_pinned_sha256(const fs::path& file, std::string_view name, std::string_view expected) {
  auto digest = brivane_platform::file_sha256(file);
  if (!digest) return Failure(fmt::format("{} cannot be read: {}", file.string(), digest.error().text));
  if (*digest != expected) return Failure(fmt::format("{} has SHA-256 {}, not the pinned {}", name, *digest, expected));
  return {};
}

// Walks upward with lstat, which looks at a link itself and not at its target. Folders that do not
// exist yet are passed over, since the check runs before they are made.
SetupResult check_folder_chain(const fs::path& folder) {
  for (fs::path at = folder.lexically_normal(); !at.empty(); at = at.parent_path()) {
    struct stat status {};
    if (::lstat(at.c_str(), &status) == 0) {
      const bool owner_ok = status.st_uid == 0 || status.st_uid == ::geteuid();
      const bool shared = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
      // In a sticky folder others may add entries but not rename or delete ours, so /tmp with mode
      // 1777 passes while a plain 0777 folder does not.
      const bool sticky_of_root = status.st_uid == 0 && (status.st_mode & S_ISVTX) != 0 && S_ISDIR(status.st_mode);
      // Tested first because Linux gives links the mode 0777, which would otherwise be reported as
      // "writable by others".
      if (S_ISLNK(status.st_mode)) return Failure(fmt::format("{} is a symbolic link", at.string()));
      if (!owner_ok) return Failure(fmt::format("{} belongs to another user", at.string()));
      if (shared && !sticky_of_root) return Failure(fmt::format("{} is writable by others", at.string()));
    } else if (errno != ENOENT) {
      return Failure(fmt::format("{} cannot be checked: {}", at.string(), error_text(errno)));
    }
    // The parent of "/" is "/" again, so without this the loop would not end.
    if (at == at.root_path()) break;
  }
  return {};
}

SetupResult install_helper(SetupSystem& system) {
  // Comes before any change to the disk: without the rights for services the command leaves no
  // trace.
  if (auto opened = open_manager(system); !opened) return opened;
  auto program = system.program_file();
  if (!program) return Failure(program.error().text);
  if (!program->has_parent_path()) return Failure(std::string("the helper's directory is unknown"));
  const fs::path source = program->parent_path();
  // Nothing is copied into or run from a folder that someone else could change meanwhile.
  if (auto safe = check_folder_chain(system.install_folder); !safe) return safe;

  auto pawnio = system.driver->installed();
  if (!pawnio) return Failure(fmt::format("whether PawnIO is installed cannot be told: {}", pawnio.error()));
  if (*pawnio) {
    say(system, "PawnIO is installed.");
  } else {
    // Not installed but still running means that PawnIO was removed and Linux has not restarted
    // since; the setup is not run in that state.
    auto lingering = system.driver->running();
    if (!lingering) return Failure(fmt::format("PawnIO's driver cannot be told: {}", lingering.error()));
    if (*lingering) {
      return Failure(std::string("PawnIO was removed and its driver runs until Linux restarts: restart Linux first"));
    }
    if (auto installed = install_pawnio(system, source); !installed) return installed;
  }

  auto state = system.services->service_state(kUnitName);
  // Decides whether to stop first, and later whether a failed registration reads "updated" or
  // "created".
  const bool existed = state && *state != ServiceState::Absent;
  if (existed) {
    if (auto stopped = stop_service(system); !stopped) return stopped;
  }

  // After the stop, so a service that will not stop keeps its old program files.
  if (auto copied = copy_helper_files(system, *program, source); !copied) return copied;

  if (auto registered = system.services->register_unit(kUnitName, kServiceUnit); !registered) {
    return Failure(existed ? fmt::format("the service cannot be updated: {}", registered.error())
                           : fmt::format("the service cannot be created: {}", registered.error()));
  }
  if (auto started = system.services->start(kUnitName); !started) {
    return Failure(fmt::format("the service cannot start: {}", started.error()));
  }
  say(system, "The sensors service runs from {}; its log is {}.", system.install_folder.string(),
      (system.install_folder / kSensorsLog).string());
  remove_or_say(system, system.install_folder / kSetupLog);
  return {};
}

SetupResult uninstall_helper(SetupSystem& system) {
  if (auto opened = open_manager(system); !opened) return opened;
  const fs::path& folder = system.install_folder;
  if (auto safe = check_folder_chain(folder); !safe) return safe;

  auto state = system.services->service_state(kUnitName);
  if (state && *state != ServiceState::Absent) {
    if (auto stopped = stop_service(system); !stopped) return stopped;
    if (auto removed = system.services->remove_unit(kUnitName); !removed) {
      return Failure(fmt::format("the service cannot be removed: {}", removed.error()));
    }
    say(system, "The sensors service is removed.");
  } else {
    say(system, "The sensors service is not installed.");
  }

  // PawnIO_setup is not among the files removed here, because the step below may still need it to
  // uninstall PawnIO.
  for (std::string_view module : kModuleFiles) remove_or_say(system, folder / kModulesFolder / module);
  for (std::string_view file : {kProgramFile, kPresentMonFile, kPresentMonLicence, kSetupLog, kSensorsLog}) {
    remove_or_say(system, folder / file);
  }
  remove_or_say(system, folder / (std::string(kSensorsLog) + ".old"));

  const fs::path marker = folder / kPawnioMarker;
  std::error_code error;
  if (!fs::exists(marker, error)) {
    say(system, "PawnIO stays installed: the helper did not install it, and other programs may use it.");
  } else {
    auto pawnio = system.driver->installed();
    if (!pawnio) return Failure(fmt::format("whether PawnIO is installed cannot be told: {}", pawnio.error()));
    if (*pawnio) {
      say(system, "Removing PawnIO, which the helper installed\u2026");
      if (auto ran = run_pawnio_setup(system, folder / kPawnioSetupFile, "-uninstall"); !ran) return ran;
    } else {
      say(system, "PawnIO, which the helper installed, was removed meanwhile.");
    }
    auto driver = system.driver->running();
    if (!driver) return Failure(fmt::format("PawnIO's driver cannot be told: {}", driver.error()));
    // Linux keeps no driver package to remove; a driver that still runs goes at the restart.
    if (*driver) say(system, "PawnIO's driver service goes when Linux restarts.");
    // The marker goes last: if deleting the setup fails, the next uninstall still finds the marker
    // and comes back here. A setup that is already gone counts as removed.
    for (const auto& path : {folder / kPawnioSetupFile, marker}) {
      if (auto removed = remove_file(path); !removed) {
        return Failure(fmt::format("{} cannot be removed: {}", path.string(), removed.error()));
      }
    }
    say(system, "PawnIO is removed.");
  }

  // Each only when empty; what is left stays.
  for (const auto& empty :
       {folder / kModulesFolder, folder, folder.parent_path(), folder.parent_path().parent_path()}) {
    ::rmdir(empty.c_str());
  }
  return {};
}

namespace {

// A removal copy in the temporary folder (in a private folder of its own there) deletes its
// file and that folder: directly, never through a command line built from its path.
void delete_removal_copy(SetupSystem& system) {
  auto program = system.program_file();
  if (!program || system.temporary_folder.empty()) return;
  const fs::path file = program->lexically_normal();
  const fs::path temporary = system.temporary_folder.lexically_normal();
  auto relative = file.lexically_relative(temporary);
  // A file outside the temporary folder gives a path that starts with "..", and paths that cannot
  // be related give an empty one. In both cases the program is an installed or shipped one and
  // stays.
  if (relative.empty() || *relative.begin() == "..") return;
  ::unlink(file.c_str());
  const fs::path own = file.parent_path();
  // A copy lying directly in the temporary folder has no folder of its own to delete.
  if (own != temporary) ::rmdir(own.c_str());
}

SetupResult run_removal(SetupSystem& system) {
  auto state = system.services->service_state(kUnitName);
  if (!state) return Failure(fmt::format("whether the service is installed cannot be told: {}", state.error()));
  std::error_code error;
  // Either trace is enough to go on: a unit without its folder, or a folder without its unit.
  if (*state == ServiceState::Absent && !fs::exists(system.install_folder, error)) {
    say(system, "Nothing to remove.");
    return {};
  }
  auto program = system.program_file();
  if (!program) return Failure(fmt::format("the helper cannot be found: {}", program.error().text));
  auto started = system.elevation->start(program->string(), "uninstall");
  if (!started) {
    if (started.error().declined) return Failure(std::string("removing the sensors was declined"));
    return Failure(started.error().text);
  }
  // The answer has three layers: an error of the wait itself, an empty value when the hour is
  // over, or the result. A refusal can show up here as well as at the start, so both places give
  // the same text.
  auto ended = (*started)->wait_for(kElevatedLimit);
  if (!ended) return Failure(ended.error());
  if (!*ended) return Failure(std::string("the elevated uninstall did not end in time"));
  if ((*ended)->declined) return Failure(std::string("removing the sensors was declined"));
  if ((*ended)->code != 0)
    return Failure(fmt::format("the elevated uninstall failed with exit code {}", (*ended)->code));
  say(system, "The sensors are removed.");
  return {};
}

}  // namespace

SetupResult remove_helper(SetupSystem& system) {
  auto outcome = run_removal(system);
  // Runs after every outcome, and only after the wait, because the elevated process is started
  // from this same file.
  delete_removal_copy(system);
  return outcome;
}

}  // namespace brivane_sensors::install

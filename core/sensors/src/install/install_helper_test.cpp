/*
 * Runs the install, uninstall and remove commands on real files in a temporary directory, with
 * systemd, elevation and time replaced by fakes. The shipped PawnIO_setup is a working shell
 * script that logs its arguments and makes or deletes the marker from which the driver's presence
 * is read, so one command sees what an earlier one did. Time moves only when the code sleeps, so
 * limits of many seconds pass at once. Tests that run two commands empty the printed text and the
 * recorded calls in between, to compare the second alone.
 */
#include "core/sensors/src/install/install_helper.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>
#include <map>
#include <mutex>
#include <sstream>

#include "core/sensors/src/install/install_folder.h"
#include "core/sensors/src/install/service_unit.h"
#include "platform/file_digest.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/scripted_elevation.h"
#include "platform/testing/temp_dir.h"
#include "platform/testing/text_files.h"

namespace brivane_sensors::install {
namespace {

namespace fs = std::filesystem;
using brivane_platform::OsError;
using brivane_platform::ServiceState;
using brivane_platform::testing::file_bytes;
using brivane_platform::testing::ScriptedElevation;
using brivane_platform::testing::TempDir;
using brivane_platform::testing::write_text_file;
using namespace std::chrono_literals;

// systemd as the test plays it: the unit's state, the calls made, and failures on demand.
class FakeServices final : public brivane_platform::ServiceSetup {
 public:
  ServiceState state = ServiceState::Absent;
  // When set, open_manager fails with it, as it would for a user without the rights.
  std::optional<OsError> refuse;
  std::optional<std::string> fail_register;
  // After a stop, the state reads Running this many more times.
  int running_after_stop = 2;
  // Keeps the state at Running after a stop, without counting running_after_stop down.
  bool never_stops = false;
  // Holds only register, start, stop and remove, in order; opening the manager and asking for the
  // state leave no entry.
  std::vector<std::string> calls;
  std::string unit_text;

  std::expected<void, OsError> open_manager() override {
    if (refuse) return std::unexpected(*refuse);
    return {};
  }
  std::expected<ServiceState, std::string> service_state(std::string_view name) override {
    EXPECT_EQ(name, "brivane-sensors.service");
    // The countdown starts only after stop() was called. With 2, the first poll reads Running and
    // leaves 1, the second reads Running and leaves 0, and the third turns to Stopped: two sleeps
    // in all. The count is then -1, so a later stop is seen at the first poll.
    if (stopping_ && !never_stops && running_after_stop-- <= 0) {
      state = ServiceState::Stopped;
      stopping_ = false;
    }
    return state;
  }
  std::expected<void, std::string> register_unit(std::string_view name, std::string_view text) override {
    // Recorded before the failure on demand, so a refused registration shows in the calls too.
    calls.push_back("register " + std::string(name));
    if (fail_register) return std::unexpected(*fail_register);
    unit_text = std::string(text);
    // Registering never starts a unit: an absent one becomes Stopped, and others keep their state.
    if (state == ServiceState::Absent) state = ServiceState::Stopped;
    return {};
  }
  std::expected<void, std::string> start(std::string_view name) override {
    calls.push_back("start " + std::string(name));
    state = ServiceState::Running;
    return {};
  }
  std::expected<void, std::string> stop(std::string_view name) override {
    calls.push_back("stop " + std::string(name));
    // The state stays Running here, so code that trusted the stop call without polling would be
    // caught.
    stopping_ = true;
    return {};
  }
  std::expected<void, std::string> remove_unit(std::string_view name) override {
    calls.push_back("remove " + std::string(name));
    state = ServiceState::Absent;
    return {};
  }

 private:
  bool stopping_ = false;
};

// A final newline adds no empty line, and empty text gives an empty list.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The order of the members matters: root comes first because the paths below it are built from it,
// and ship comes before program.
struct InstallTest : ::testing::Test {
  TempDir root;
  fs::path install = root / "opt/BRIVANE/Companion/sensors";
  fs::path ship = root / "ship/sensors";
  fs::path program = ship / "brivane-sensors";
  fs::path installed_marker = root / "var/pawnio-installed";
  fs::path running_marker = root / "run/pawnio-running";
  std::shared_ptr<FakeServices> services = std::make_shared<FakeServices>();
  std::shared_ptr<ScriptedElevation> elevation = std::make_shared<ScriptedElevation>();
  // A clock of the test's own, moved only by the sleep function below.
  std::chrono::steady_clock::time_point clock{};
  std::vector<std::chrono::milliseconds> sleeps;
  std::FILE* out = std::tmpfile();
  SetupSystem system;

  InstallTest() {
    write_text_file(program, "the helper's program");
    // The copy takes its mode from the owner's execute bit, which the first test looks for on the
    // installed program.
    fs::permissions(program, fs::perms(0755));
    for (auto module : kModuleFiles) write_text_file(ship / "modules" / module, std::string(module) + " bytes");
    write_text_file(ship / "PresentMon", "PresentMon's program");
    write_text_file(ship / "PresentMon-LICENSE.txt", "licence");
    // The driver package's installer: it records its calls and keeps the driver's markers.
    write_text_file(ship / "PawnIO_setup",
                    "#!/bin/sh\n"
                    "echo \"$@\" >> '" +
                        (root / "pawnio-calls").string() +
                        "'\n"
                        "case \"$1\" in\n"
                        "  -install) mkdir -p '" +
                        installed_marker.parent_path().string() + "' && touch '" + installed_marker.string() +
                        "' ;;\n"
                        "  -uninstall) rm -f '" +
                        installed_marker.string() +
                        "' ;;\n"
                        "esac\n"
                        "exit $(cat '" +
                        (root / "pawnio-exit").string() + "' 2>/dev/null || echo 0)\n");
    // The script must be executable, as its copy is really started. It ends with the number in
    // pawnio-exit, or with 0 while that file is missing, so a test picks the exit code by writing
    // the file.
    fs::permissions(ship / "PawnIO_setup", fs::perms(0755));
    fs::create_directories(installed_marker.parent_path());
    fs::create_directories(running_marker.parent_path());

    // Built after the files are written, since the pinned digests are computed from them. The
    // program_file function reads the member at each call, so a test may point program elsewhere
    // later.
    system = SetupSystem{
        .install_folder = install,
        .temporary_folder = root / "tmp",
        .program_file = [this] { return std::expected<fs::path, OsError>(program); },
        .services = services,
        .driver = brivane_platform::marker_file_driver_presence(installed_marker, running_marker),
        .launcher = brivane_platform::system_process_launcher(),
        .elevation = elevation,
        .sleep =
            [this](std::chrono::milliseconds wait) {
              // Each wait is recorded and moves the clock by its length, which makes the 15 s
              // limit reachable without waiting.
              sleeps.push_back(wait);
              clock += wait;
            },
        .now = [this] { return clock; },
        .pawnio_setup_sha256 = *brivane_platform::file_sha256(ship / "PawnIO_setup"),
        .presentmon_sha256 = *brivane_platform::file_sha256(ship / "PresentMon"),
        .out = out,
    };
  }
  ~InstallTest() override { std::fclose(out); }

  // Gives the lines since the last call and starts an empty file. SetupSystem holds its own
  // pointer to the output, so it must be set again, or the next command would write to a closed
  // file.
  std::vector<std::string> printed() {
    std::fflush(out);
    std::rewind(out);
    std::string text;
    for (int c; (c = std::fgetc(out)) != EOF;) text.push_back(static_cast<char>(c));
    std::fclose(out);
    out = std::tmpfile();
    system.out = out;
    return lines_of(text);
  }
  std::vector<std::string> pawnio_calls() {
    // The script creates the log at its first run, so no file means that it was never started.
    if (!fs::exists(root / "pawnio-calls")) return {};
    return lines_of(file_bytes(root / "pawnio-calls"));
  }
  std::string runs_from() {
    return "The sensors service runs from " + install.string() + "; its log is " + (install / "sensors.log").string() +
           ".";
  }
};

TEST_F(InstallTest, AFreshInstallBringsPawnioTheFilesAndTheService) {
  // Also makes the install folder exist beforehand; a successful install deletes this log at its
  // end.
  write_text_file(install / "setup.log", "an earlier failure\n");
  ASSERT_EQ(install_helper(system), SetupResult());
  EXPECT_EQ(printed(), (std::vector<std::string>{"Installing PawnIO\u2026", "PawnIO is installed.", runs_from()}));
  // The script logs its arguments, so this one line proves both a single run and the exact
  // arguments.
  EXPECT_EQ(pawnio_calls(), std::vector<std::string>{"-install -silent"});
  EXPECT_TRUE(fs::exists(install / "pawnio-installed-by-brivane"));
  EXPECT_EQ(file_bytes(install / "PawnIO_setup"), file_bytes(ship / "PawnIO_setup"));
  EXPECT_EQ(file_bytes(install / "brivane-sensors"), "the helper's program");
  // Only the owner's execute bit is compared, the one bit that the copy takes over from its
  // source.
  EXPECT_EQ(fs::status(install / "brivane-sensors").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  for (auto module : kModuleFiles) EXPECT_EQ(file_bytes(install / "modules" / module), std::string(module) + " bytes");
  EXPECT_EQ(file_bytes(install / "PresentMon"), "PresentMon's program");
  EXPECT_EQ(file_bytes(install / "PresentMon-LICENSE.txt"), "licence");
  // No stop comes first, because the unit was absent.
  EXPECT_EQ(services->calls,
            (std::vector<std::string>{"register brivane-sensors.service", "start brivane-sensors.service"}));
  EXPECT_EQ(services->unit_text, kServiceUnit);
  EXPECT_FALSE(fs::exists(install / "setup.log"));
}

TEST_F(InstallTest, ASecondInstallStopsUpdatesAndStartsTheService) {
  ASSERT_TRUE(install_helper(system));
  printed();
  // The first install's register and start would otherwise stand before the calls compared below.
  services->calls.clear();
  write_text_file(install / "setup.log", "an earlier failure\n");
  ASSERT_EQ(install_helper(system), SetupResult());
  EXPECT_EQ(printed(), (std::vector<std::string>{"PawnIO is installed.", runs_from()}));
  // Still the one call of the first install: the script's marker says that PawnIO is there, so its
  // setup is not run again.
  EXPECT_EQ(pawnio_calls().size(), 1u);
  EXPECT_EQ(services->calls,
            (std::vector<std::string>{"stop brivane-sensors.service", "register brivane-sensors.service",
                                      "start brivane-sensors.service"}));
  // Polled every 200 ms until it stopped.
  EXPECT_EQ(sleeps, (std::vector<std::chrono::milliseconds>{200ms, 200ms}));
  EXPECT_FALSE(fs::exists(install / "setup.log"));
}

TEST_F(InstallTest, InstallingFromTheInstallFolderCopiesNothingOntoItselfButStillChecks) {
  ASSERT_TRUE(install_helper(system));
  // The source folder is now the install folder, so every source and destination is the same file.
  program = install / "brivane-sensors";
  ASSERT_EQ(install_helper(system), SetupResult());
  EXPECT_EQ(file_bytes(install / "brivane-sensors"), "the helper's program");
  EXPECT_EQ(file_bytes(install / "modules/COPYING"), "COPYING bytes");

  // Nothing is copied over this change, so only the digest check can notice it.
  write_text_file(install / "PresentMon", "another PresentMon");
  const std::string other = *brivane_platform::file_sha256(install / "PresentMon");
  EXPECT_EQ(install_helper(system), SetupResult(std::unexpected("PresentMon has SHA-256 " + other +
                                                                ", not the pinned " + system.presentmon_sha256)));
  // Deleted although it is also the source: a file that fails the check does not stay in the
  // install folder.
  EXPECT_FALSE(fs::exists(install / "PresentMon"));
}

TEST_F(InstallTest, APresentMonThatIsNotThePinnedOneIsRemovedAndTheInstallFails) {
  system.presentmon_sha256 = std::string(64, '0');
  const std::string actual = *brivane_platform::file_sha256(ship / "PresentMon");
  auto outcome = install_helper(system);
  EXPECT_EQ(outcome, SetupResult(std::unexpected("PresentMon has SHA-256 " + actual + ", not the pinned " +
                                                 std::string(64, '0'))));
  EXPECT_FALSE(fs::exists(install / "PresentMon"));
  // The program and the modules are copied before PresentMon is checked, so they are already in
  // place when the install fails.
  EXPECT_TRUE(fs::exists(install / "brivane-sensors"));
  // Registration comes after the copying, and an absent unit needs no stop, so systemd was not
  // called on.
  EXPECT_TRUE(services->calls.empty());
}

TEST_F(InstallTest, AnInstallerThatIsNotThePinnedOneNeverRuns) {
  system.pawnio_setup_sha256 = std::string(64, 'f');
  auto outcome = install_helper(system);
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(outcome.error().starts_with("PawnIO's setup has SHA-256 ")) << outcome.error();
  // The digest is checked before the setup runs and before the marker is written, so neither has
  // left a trace.
  EXPECT_TRUE(pawnio_calls().empty());
  EXPECT_FALSE(fs::exists(install / "PawnIO_setup"));
  EXPECT_FALSE(fs::exists(install / "pawnio-installed-by-brivane"));
}

TEST_F(InstallTest, ARestartThatTheInstallerAsksForIsSuccess) {
  // An exit status keeps eight bits, so the helper sees 194 and not 3010.
  write_text_file(root / "pawnio-exit", "3010\n");
  ASSERT_EQ(install_helper(system), SetupResult());
  auto lines = printed();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1], "PawnIO's setup (-install) finishes when Linux restarts.");
}

TEST_F(InstallTest, AFailedInstallerLeavesNoMarkerOrCopy) {
  // The script still makes its marker of an installed driver before it ends with 5; the helper
  // goes by the exit code alone.
  write_text_file(root / "pawnio-exit", "5\n");
  EXPECT_EQ(install_helper(system), SetupResult(std::unexpected(std::string("PawnIO's setup (-install) failed (5)"))));
  EXPECT_FALSE(fs::exists(install / "PawnIO_setup"));
  EXPECT_FALSE(fs::exists(install / "pawnio-installed-by-brivane"));
  EXPECT_TRUE(services->calls.empty());
}

TEST_F(InstallTest, ADriverThatOutlivedItsRemovalNeedsARestartFirst) {
  // Only the running marker exists, not the installed one: the state between removing PawnIO and
  // the next restart.
  write_text_file(running_marker, "");
  EXPECT_EQ(install_helper(system),
            SetupResult(std::unexpected(
                std::string("PawnIO was removed and its driver runs until Linux restarts: restart Linux first"))));
  EXPECT_TRUE(pawnio_calls().empty());
}

TEST_F(InstallTest, OnlyTheSuperuserMayChangeServices) {
  services->refuse = brivane_platform::os_error(EPERM);
  EXPECT_EQ(install_helper(system),
            SetupResult(std::unexpected(std::string(
                "Run brivane-sensors as administrator: the service manager refused (Operation not permitted (os "
                "error 1))"))));
  // Both commands open the manager first and through the same function, so their texts agree.
  EXPECT_EQ(uninstall_helper(system).error(), install_helper(system).error());
  // The refusal came before any folder was made.
  EXPECT_FALSE(fs::exists(install));
}

TEST_F(InstallTest, AServiceThatDoesNotStopEndsTheInstallAfter15Seconds) {
  // Makes the install wait for a stop although nothing was installed through the test before.
  services->state = ServiceState::Running;
  services->never_stops = true;
  EXPECT_EQ(install_helper(system), SetupResult(std::unexpected(std::string("the service did not stop in time"))));
  EXPECT_EQ(sleeps.size(), 75u);  // 15 s of 200 ms polls
  // Copying comes after the stop, so the program was not put in place.
  EXPECT_FALSE(fs::exists(install / "brivane-sensors"));
}

TEST_F(InstallTest, AFolderOthersMayWriteToIsRefused) {
  fs::create_directories(install.parent_path());
  // World-writable without the sticky bit. The folder belongs to the user running the test, so the
  // owner check passes and the write check refuses it.
  fs::permissions(install.parent_path(), fs::perms(0777));
  auto outcome = install_helper(system);
  // The install folder itself does not exist yet and is passed over, so its parent is the one
  // named.
  EXPECT_EQ(outcome, SetupResult(std::unexpected(install.parent_path().string() + " is writable by others")));
  EXPECT_FALSE(fs::exists(install));
  EXPECT_TRUE(pawnio_calls().empty());
}

TEST_F(InstallTest, UninstallRemovesWhatInstallBrought) {
  ASSERT_TRUE(install_helper(system));
  // No real service writes logs here, so the test supplies the current and the older one; either
  // left behind would keep the folders from being removed.
  write_text_file(install / "sensors.log", "lines");
  write_text_file(install / "sensors.log.old", "older lines");
  printed();
  services->calls.clear();
  ASSERT_EQ(uninstall_helper(system), SetupResult());
  EXPECT_EQ(printed(),
            (std::vector<std::string>{"The sensors service is removed.",
                                      "Removing PawnIO, which the helper installed\u2026", "PawnIO is removed."}));
  EXPECT_EQ(services->calls,
            (std::vector<std::string>{"stop brivane-sensors.service", "remove brivane-sensors.service"}));
  // The second call shows that the setup was still in the install folder when PawnIO had to be
  // uninstalled.
  EXPECT_EQ(pawnio_calls(), (std::vector<std::string>{"-install -silent", "-uninstall -silent"}));
  EXPECT_FALSE(fs::exists(installed_marker));
  // The folders went with their files, up to "BRIVANE".
  EXPECT_FALSE(fs::exists(root / "opt/BRIVANE"));
  // The removal of empty folders goes up two levels from the install folder and no further.
  EXPECT_TRUE(fs::exists(root / "opt"));
}

TEST_F(InstallTest, UninstallLeavesAPawnioThatWasThereBefore) {
  // PawnIO is there before the helper, so the install skips its setup and writes no marker of its
  // own.
  write_text_file(installed_marker, "");
  ASSERT_TRUE(install_helper(system));
  EXPECT_TRUE(pawnio_calls().empty());
  printed();
  ASSERT_TRUE(uninstall_helper(system));
  EXPECT_EQ(printed(), (std::vector<std::string>{
                           "The sensors service is removed.",
                           "PawnIO stays installed: the helper did not install it, and other programs may use it."}));
  EXPECT_TRUE(fs::exists(installed_marker));
  EXPECT_TRUE(pawnio_calls().empty());
}

TEST_F(InstallTest, UninstallOnANewComputerSaysSo) {
  // A missing unit and a missing folder are no failure: the folder check passes over what does not
  // exist.
  ASSERT_TRUE(uninstall_helper(system));
  EXPECT_EQ(printed(), (std::vector<std::string>{
                           "The sensors service is not installed.",
                           "PawnIO stays installed: the helper did not install it, and other programs may use it."}));
}

// The base constructor has already built the shipped folder and the digests; only program then
// moves to a copy in the temporary folder, as it is when "remove" runs.
struct RemoveTest : InstallTest {
  fs::path copy_folder = root / "tmp/brivane-removal-Xy12ab";

  RemoveTest() {
    program = copy_folder / "brivane-sensors";
    write_text_file(program, "the removal copy");
  }
};

TEST_F(RemoveTest, NothingInstalledIsNothingToRemoveAndTheCopyGoes) {
  ASSERT_EQ(remove_helper(system), SetupResult());
  EXPECT_EQ(printed(), std::vector<std::string>{"Nothing to remove."});
  // With no unit and no install folder, the person is never asked for elevation.
  EXPECT_TRUE(elevation->starts().empty());
  EXPECT_FALSE(fs::exists(program));
  EXPECT_FALSE(fs::exists(copy_folder));
  // Only the copy's own folder is deleted, not the temporary folder around it.
  EXPECT_TRUE(fs::exists(root / "tmp"));
}

TEST_F(RemoveTest, RunsTheUninstallElevated) {
  services->state = ServiceState::Running;
  // On a thread of its own, because remove_helper waits for the elevated run, which ends only when
  // the test says so below.
  auto removal = std::async(std::launch::async, [&] { return remove_helper(system); });
  // The run must have started before it can be ended.
  ASSERT_TRUE(elevation->wait_for_starts(1));
  elevation->end_run({.declined = false, .code = 0});
  EXPECT_EQ(removal.get(), SetupResult());
  EXPECT_EQ(elevation->starts(), (std::vector<std::pair<std::string, std::string>>{{program.string(), "uninstall"}}));
  // The hour that the helper allows is passed on as the limit of the wait.
  EXPECT_EQ(elevation->limits(), std::vector<std::chrono::milliseconds>{3600s});
  EXPECT_EQ(printed(), std::vector<std::string>{"The sensors are removed."});
  EXPECT_FALSE(fs::exists(program));
}

TEST_F(RemoveTest, ADeclinedPromptFailsAndTheCopyStillGoes) {
  // The unit is absent, so this folder alone makes the command ask for elevation.
  fs::create_directories(install);
  auto removal = std::async(std::launch::async, [&] { return remove_helper(system); });
  ASSERT_TRUE(elevation->wait_for_starts(1));
  // The refusal is looked at before the code, so 126 does not appear in the error text.
  elevation->end_run({.declined = true, .code = 126});
  EXPECT_EQ(removal.get(), SetupResult(std::unexpected(std::string("removing the sensors was declined"))));
  EXPECT_FALSE(fs::exists(program));
}

TEST_F(RemoveTest, ACopyOutsideTheTemporaryFolderStays) {
  // Seen from the temporary folder this path begins with "..", so the clean-up leaves the file
  // alone, although the command succeeds with nothing to remove.
  program = ship / "brivane-sensors";
  ASSERT_TRUE(remove_helper(system));
  EXPECT_TRUE(fs::exists(program));
}

TEST(ServiceUnit, IsTheFileThatSystemdVerifies) {
  // Compared byte for byte, so a change to the unit text must be made in both places.
  EXPECT_EQ(std::string(kServiceUnit), file_bytes(fs::path(BRIVANE_SOURCE_DIR) / "data/brivane-sensors.service"));
}

TEST(FolderChain, RootsStickyFoldersPassAndLinksDoNot) {
  // The two lower folders do not exist and are passed over; /tmp is open to all but sticky and
  // root's, and "/" ends the walk.
  EXPECT_TRUE(check_folder_chain("/tmp/brivane-not-there/sensors"));
  TempDir dir;
  fs::create_directory_symlink(dir.path(), dir / "link");
  // "sensors" is missing behind the link and is passed over; the next step up is the link itself,
  // which is refused although its target is a folder of this user's.
  EXPECT_EQ(check_folder_chain(dir / "link" / "sensors"),
            SetupResult(std::unexpected((dir / "link").string() + " is a symbolic link")));
}

}  // namespace
}  // namespace brivane_sensors::install

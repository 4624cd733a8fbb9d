// The Linux backends behind the hardware-sensors switch: the service manager over a
// scripted systemctl, the elevated run (started directly, as root), and the driver's
// marker files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/driver_presence.h"
#include "platform/elevation.h"
#include "platform/linux/elevation_linux.h"
#include "platform/service_manager.h"
#include "platform/testing/temp_dir.h"

namespace brivane_platform {
namespace {

using testing::TempDir;

// Writes an executable shell script and returns its path. The temporary stream is closed at the
// end of its statement; a script still open for writing could not be executed.
std::string write_script(const TempDir& dir, const std::string& name, const std::string& body) {
  const auto path = dir / name;
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  ::chmod(path.c_str(), 0755);
  return path.string();
}

// Both properties are needed and their order does not matter: one case gives ActiveState first,
// and the last one leaves it out and must end in an error instead of a guess. A failed unit counts
// as stopped.
TEST(SystemctlServiceManager, TellsTheUnitsStateFromSystemctlShow) {
  TempDir dir;
  struct Case {
    const char* output;
    std::expected<ServiceState, std::string> state;
  };
  const Case cases[] = {
      {"LoadState=not-found\\nActiveState=inactive", ServiceState::Absent},
      {"LoadState=loaded\\nActiveState=inactive", ServiceState::Stopped},
      {"LoadState=loaded\\nActiveState=failed", ServiceState::Stopped},
      {"ActiveState=active\\nLoadState=loaded", ServiceState::Running},
      {"LoadState=loaded", std::unexpected(std::string("systemctl did not tell the unit's state"))},
  };
  int n = 0;
  for (const auto& c : cases) {
    // The doubled backslashes reach the script as \n, which the shell's printf turns into line
    // ends. Each case gets a script of its own, systemctl0 to systemctl4.
    auto systemctl = write_script(dir, "systemctl" + std::to_string(n++), std::string("printf '") + c.output + "\\n'");
    EXPECT_EQ(systemctl_service_manager(systemctl)->service_state("brivane-sensors.service"), c.state) << c.output;
  }
}

TEST(SystemctlServiceManager, PassesTheUnitAsOneArgumentAndReportsFailures) {
  TempDir dir;
  const auto seen = dir / "arguments";
  // Writes each argument on a line of its own, so a unit name split at its blank would show up as
  // two lines.
  auto recorder = write_script(dir, "systemctl",
                               "for a in \"$@\"; do echo \"$a\" >> '" + seen.string() +
                                   "'; done\necho 'LoadState=loaded'\necho 'ActiveState=active'");
  EXPECT_EQ(systemctl_service_manager(recorder)->service_state("--bad name"), ServiceState::Running);
  std::ifstream in(seen);
  std::string all((std::istreambuf_iterator<char>(in)), {});
  // The "--" before the name ends the options; without it a name such as "--bad name" would be
  // read as one.
  EXPECT_EQ(all, "show\n--property=LoadState\n--property=ActiveState\n--\n--bad name\n");

  // The error names the exit code; what the script writes to stderr does not appear in it.
  auto failing = write_script(dir, "failing", "echo 'System has not been booted with systemd' >&2\nexit 1");
  auto failed = systemctl_service_manager(failing)->service_state("x");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "systemctl exited with 1");
  // A program that cannot be started is told apart from one that ran and failed.
  auto missing = systemctl_service_manager((dir / "absent").string())->service_state("x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "systemctl cannot run: No such file or directory (os error 2)");
}

TEST(SystemElevation, RunsTheProgramAndTellsItsEnd) {
  if (::geteuid() != 0) GTEST_SKIP() << "without root the program runs through pkexec, which asks a person";
  TempDir dir;
  const auto marker = dir / "ran";
  // The exit code 3 and the word in the marker file show separately that the end is reported and
  // that the argument arrived.
  auto helper = write_script(dir, "helper", "echo \"$1\" > '" + marker.string() + "'\nexit 3");
  auto started = system_elevation()->start(helper, "install");
  ASSERT_TRUE(started) << started.error().text;
  auto end = (*started)->wait_for(std::chrono::seconds(10));
  // This checks only that waiting did not fail. A wait that timed out would pass here with an
  // empty optional and fail at the comparison below.
  ASSERT_TRUE(end) << end.error();
  EXPECT_EQ(end->value(), (ElevatedExit{false, 3}));
  std::ifstream in(marker);
  std::string word;
  in >> word;
  EXPECT_EQ(word, "install");
  // A program that has ended keeps telling its end.
  EXPECT_EQ((*started)->wait_for(std::chrono::milliseconds(0)), end);
}

TEST(SystemElevation, AWaitThatGivesUpLeavesTheProgramRunning) {
  if (::geteuid() != 0) GTEST_SKIP() << "without root the program runs through pkexec, which asks a person";
  TempDir dir;
  const auto release = dir / "release";
  // The helper runs until the release file appears, so the test decides when it ends and does not
  // depend on timing.
  auto helper = write_script(dir, "helper", "while [ ! -e '" + release.string() + "' ]; do sleep 0.02; done\nexit 0");
  auto started = system_elevation()->start(helper, "uninstall");
  ASSERT_TRUE(started);
  using End = std::expected<std::optional<ElevatedExit>, std::string>;
  // Running out of time is an empty optional, not an error, and it can happen repeatedly without
  // losing the program: the wait after the release still gets its exit code.
  EXPECT_EQ((*started)->wait_for(std::chrono::milliseconds(50)), End(std::nullopt));
  EXPECT_EQ((*started)->wait_for(std::chrono::milliseconds(0)), End(std::nullopt));
  std::ofstream(release) << "";
  EXPECT_EQ((*started)->wait_for(std::chrono::seconds(10)), End(ElevatedExit{false, 0}));

  // A missing program is reported by start itself, before there is anything to wait for.
  auto missing = system_elevation()->start((dir / "absent").string(), "install");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "No such file or directory (os error 2)");
}

// A script stands in for pkexec, so this test needs neither root nor a person at a dialog.
TEST(SystemElevation, WhatPkexecSaysWhenTheUserDidNotApproveIsADecline) {
  TempDir dir;
  const auto marker = dir / "ran";
  // The helper exits with the code it is given, so a case can choose the program's own result.
  auto helper = write_script(dir, "helper", "echo ran > '" + marker.string() + "'\nexit \"$1\"");
  struct Case {
    const char* pkexec;  // the stand-in's body: "$@" runs the program
    std::string argument;
    ElevatedExit end;
  };
  // The first field of the expected end says that the user declined. Only 126 and 127 mean that;
  // with 1 the run counts as an ordinary end with that code, and so do the codes 0 and 4 that come
  // from the helper itself.
  const Case cases[] = {
      {"exit 126", "0", {true, 126}},  // the dialog was dismissed
      {"exit 127", "0", {true, 127}},  // not authorised, or the password was wrong
      {"exec \"$@\"", "0", {false, 0}}, {"exec \"$@\"", "4", {false, 4}}, {"exit 1", "0", {false, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pkexec) + " " + c.argument);
    std::filesystem::remove(marker);
    auto pkexec = write_script(dir, "pkexec", c.pkexec);
    auto started = linux_backend::pkexec_elevation(pkexec)->start(helper, c.argument);
    ASSERT_TRUE(started) << started.error().text;
    auto end = (*started)->wait_for(std::chrono::seconds(10));
    ASSERT_TRUE(end) << end.error();
    EXPECT_EQ(end->value(), c.end);
  }
}

TEST(MarkerFileDriverPresence, TellsWhatTheMarkersSay) {
  TempDir dir;
  // Neither marker exists yet, nor even the folder of the first one; both must read as false, not
  // as an error. The same object is asked again after the files are made, so its answers must
  // follow the file system.
  auto driver = marker_file_driver_presence(dir / "state" / "installed", dir / "running");
  EXPECT_EQ(driver->installed(), false);
  EXPECT_EQ(driver->running(), false);
  std::filesystem::create_directories(dir / "state");
  std::ofstream(dir / "state" / "installed") << "";
  std::ofstream(dir / "running") << "";
  EXPECT_EQ(driver->installed(), true);
  EXPECT_EQ(driver->running(), true);
  // A marker below a file is simply absent.
  EXPECT_EQ(marker_file_driver_presence(dir / "running" / "x", dir / "y")->installed(), false);
}

}  // namespace
}  // namespace brivane_platform

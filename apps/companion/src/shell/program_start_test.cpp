// The program's start and exit, run for real: the start line by hooks and arguments, quitting
// on SIGTERM through the GUI's quit, and the cannot-start path without a display.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "apps/companion/src/shell/updater_hooks.h"
#include "platform/testing/child_process.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/temp_dir.h"

namespace brivane_companion {
namespace {

namespace fs = std::filesystem;
using brivane_platform::testing::file_bytes;

// Each test gets its own temporary folder, and the program's data, config, runtime and home
// folders are all pointed into it, so one test never sees what another left.
class ProgramStartTest : public ::testing::Test {
 protected:
  ProgramStartTest() {
    fs::create_directories(folder_ / "run");
    // The XDG rules want the runtime folder open to its owner alone, so the mode is replaced
    // whatever the umask gave.
    fs::permissions(folder_ / "run", fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directories(folder_ / "home");
  }
  fs::path data_dir() const { return folder_ / "data" / "BRIVANE Companion Dev"; }
  std::string log() const {
    const auto path = data_dir() / "logs" / "companion.log";
    return fs::exists(path) ? file_bytes(path) : std::string();
  }
  // DISPLAY and WAYLAND_DISPLAY are empty in both cases, so a desktop the test happens to run on
  // is not used. With `display` Qt takes its offscreen platform, which needs no display server.
  std::vector<std::string> env(bool display) const {
    return {"XDG_RUNTIME_DIR=" + (folder_ / "run").string(),
            "XDG_DATA_HOME=" + (folder_ / "data").string(),
            "XDG_CONFIG_HOME=" + (folder_ / "config").string(),
            "HOME=" + (folder_ / "home").string(),
            std::string("QT_QPA_PLATFORM=") + (display ? "offscreen" : ""),
            "DISPLAY=",
            "WAYLAND_DISPLAY="};
  }

  // Starts the program with `args`, waits (bounded) for its start line, sends SIGTERM and
  // gives its exit code and how long the quit took in milliseconds, as "{code} {ms}".
  std::string run_and_terminate(const std::vector<std::string>& args) {
    // The program's path comes in as $1. The arguments are put between single quotes, so they must
    // not contain one.
    std::string command = "\"$1\"";
    for (const auto& arg : args) command += " '" + arg + "'";
    const auto log_path = (data_dir() / "logs" / "companion.log").string();
    // The shell polls the log up to 600 times, 0.05 s apart, so about 30 s at most, and sends
    // SIGTERM even if the line never came. `wait` gives the program's own exit code; a program
    // killed by the signal instead of quitting would show 143, which is 128 + 15.
    const std::string script = command +
                               " 2>\"$2/err\" & p=$!; i=0; "
                               "while ! grep -q ' started in ' '" +
                               log_path +
                               "' 2>/dev/null; do "
                               "i=$((i+1)); if [ $i -gt 600 ]; then break; fi; sleep 0.05; done; "
                               "s=$(date +%s%N); kill -TERM $p; wait $p; c=$?; e=$(date +%s%N); "
                               "echo \"$c $(( (e-s)/1000000 ))\" > \"$2/result\"";
    // "sh" fills $0, so the program is $1 and the folder $2. The 0 expected here is the status of
    // the script's last echo; the program's own code is in the result file.
    EXPECT_EQ(brivane_platform::testing::run_program(
                  {"/bin/sh", "-c", script, "sh", BRIVANE_COMPANION_PROGRAM, folder_.path().string()}, env(true)),
              0);
    return file_bytes(folder_ / "result");
  }

  brivane_platform::testing::TempDir folder_;
};

TEST_F(ProgramStartTest, TheStartLineSaysWhyAndSigtermQuitsWithinTheSettleLimit) {
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  // The last two cases differ only in the version after --applying: 0.1.2 is the one running, so
  // the update took, while 0.1.3 is not. The 0.1.3 case must stay last, as the check after the
  // loop reads the log it leaves.
  const std::vector<Case> cases = {
      {{}, "Companion: BRIVANE Companion 0.1.2 started in prod\n"},
      {{"--at-login"}, "Companion: BRIVANE Companion 0.1.2 started in prod, at login\n"},
      {{std::string(kFirstRunHookArgument), "--at-login"},
       "Companion: BRIVANE Companion 0.1.2 started in prod, just installed\n"},
      {{std::string(kRestartedHookArgument), "--applying", "0.1.2"},
       "Companion: BRIVANE Companion 0.1.2 started in prod, just updated\n"},
      {{std::string(kRestartedHookArgument), "--applying", "0.1.3"},
       "Companion: BRIVANE Companion 0.1.2 started in prod, the release downloaded not applied\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // A start line left by the case before would end the wait at once, and SIGTERM could then come
    // before the program is up.
    fs::remove_all(data_dir() / "logs");
    const auto result = run_and_terminate(c.args);
    int code = -1;
    long ms = -1;
    ASSERT_EQ(std::sscanf(result.c_str(), "%d %ld", &code, &ms), 2) << result;
    EXPECT_EQ(code, 0) << file_bytes(folder_ / "err");
    EXPECT_LT(ms, 3000 + 2000) << "the quit did not settle within its limit";
    const auto text = log();
    // Each expected line ends in a newline, so "started in prod" cannot match a line that goes on
    // with ", at login".
    EXPECT_NE(text.find("INFO  brivane_companion::app: " + c.line), std::string::npos) << text;
    EXPECT_NE(text.find("DEBUG brivane_companion::client: Companion: the core settled"), std::string::npos) << text;
  }
  EXPECT_NE(log().find("ERROR brivane_companion::app: Companion: release 0.1.3 was not applied; it is tried again at "
                       "the next check"),
            std::string::npos);
}

TEST_F(ProgramStartTest, ACoreThatCannotOpenIsReportedOnTheErrorStreamWithoutADisplay) {
  // The state folder of prod cannot be made: a file has its name.
  fs::create_directories(data_dir());
  std::ofstream(data_dir() / "api.brivane.com") << "in the way";
  const std::string script = "\"$1\" 2>\"$2/err\"";
  EXPECT_EQ(brivane_platform::testing::run_program(
                {"/bin/sh", "-c", script, "sh", BRIVANE_COMPANION_PROGRAM, folder_.path().string()}, env(false)),
            1);
  const auto err = file_bytes(folder_ / "err");
  EXPECT_TRUE(err.starts_with("BRIVANE Companion can't start: the core cannot open: ")) << err;
  // One newline in all means that the error stream holds this single line and no other output.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  // Only the state folder is blocked. The logs folder beside it can still be made, so the cause
  // reaches the log too.
  EXPECT_NE(log().find("ERROR brivane_companion::app: Companion: cannot start: the core cannot open: "),
            std::string::npos);
}

}  // namespace
}  // namespace brivane_companion

// The status-line run as Claude Code runs it: the program itself with the status JSON on its
// standard input, through a shell that wires its streams to files.
#include "apps/companion/src/shell/status_line_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "apps/companion/src/shell/app_dirs.h"
#include "apps/companion/src/shell/instance.h"
#include "core/src/companion/claude_code/claude_code_paths.h"
#include "core/src/companion/claude_code/status_line_recorder.h"
#include "platform/testing/child_process.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/temp_dir.h"

namespace brivane_companion {
namespace {

namespace fs = std::filesystem;
namespace claude_code = brivane_core::companion::claude_code;
using brivane_platform::testing::file_bytes;
using brivane_platform::testing::TempDir;

// Claude Code's status input with text beyond ASCII, which the pass-on form escapes.
const std::string kInput = R"({"session_id":"s-1","cwd":"/home/ren\u00e9","model":{"display_name":"Opus ✦"},)"
                           R"("rate_limits":{"five_hour":{"used_percentage":37.5,"resets_at":1767300000}}})";

struct RunResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

class StatusLineRunTest : public ::testing::Test {
 protected:
  StatusLineRunTest() {
    fs::create_directories(folder_ / "run");
    fs::permissions(folder_ / "run", fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directories(folder_ / "home" / ".claude");
  }

  fs::path data_dir() const { return folder_ / "data" / "BRIVANE Companion Dev"; }
  fs::path usage_file() const { return folder_ / "home" / ".claude" / claude_code::kUsageFileName; }

  // `stdout_redirect` is the shell's redirection of the program's standard output.
  RunResult run(const std::vector<std::string>& args, const std::string& input,
                const std::string& stdout_redirect = "> \"$2/out\"") {
    std::ofstream(folder_ / "in", std::ios::binary) << input;
    std::string command = "\"$1\"";
    for (const auto& arg : args) command += " " + arg;
    command += " < \"$2/in\" " + stdout_redirect + " 2> \"$2/err\"";
    RunResult result;
    result.exit_code = brivane_platform::testing::run_program(
        {"/bin/sh", "-c", command, "sh", BRIVANE_COMPANION_PROGRAM, folder_.path().string()},
        {"XDG_RUNTIME_DIR=" + (folder_ / "run").string(), "XDG_DATA_HOME=" + (folder_ / "data").string(),
         "XDG_CONFIG_HOME=" + (folder_ / "config").string(), "HOME=" + (folder_ / "home").string(),
         "CLAUDE_CONFIG_DIR=" + (folder_ / "home" / ".claude").string()});
    if (fs::exists(folder_ / "out")) result.out = file_bytes(folder_ / "out");
    result.err = file_bytes(folder_ / "err");
    return result;
  }

  std::string log() const {
    const auto path = data_dir() / "logs" / "companion.log";
    return fs::exists(path) ? file_bytes(path) : std::string();
  }

  TempDir folder_;
};

TEST_F(StatusLineRunTest, ARecordedStatusWritesTheRecordersOutputAndExitsZero) {
  auto plain = run({"--claude-status-line"}, kInput);
  EXPECT_EQ(plain.exit_code, 0);
  EXPECT_EQ(plain.out, "");
  EXPECT_EQ(plain.err, "");
  EXPECT_TRUE(fs::exists(usage_file())) << "the limits were not kept";

  auto passed_on = run({"--claude-status-line", "--pass-on"}, kInput);
  EXPECT_EQ(passed_on.exit_code, 0);
  EXPECT_EQ(passed_on.out, claude_code::pass_on_text(kInput));
  EXPECT_EQ(passed_on.err, "");
  // "--pass-on" counts only as the second argument.
  auto later = run({"--claude-status-line", "x", "--pass-on"}, kInput);
  EXPECT_EQ(later.exit_code, 0);
  EXPECT_EQ(later.out, "");
}

TEST_F(StatusLineRunTest, AFailedRecordingPassesTheInputOnUnchangedOnlyWithPassOn) {
  fs::create_directories(data_dir());
  std::ofstream(data_dir() / "environment") << "Sandbox\n";
  const std::string failure =
      "BRIVANE Companion: Claude Code's status was not recorded: the saved environment \"Sandbox\" is not one "
      "data/services.json names\n";

  auto passed_on = run({"--claude-status-line", "--pass-on"}, kInput);
  EXPECT_EQ(passed_on.exit_code, 1);
  EXPECT_EQ(passed_on.out, kInput);  // byte for byte, not in its escaped form
  EXPECT_EQ(passed_on.err, failure);

  auto plain = run({"--claude-status-line"}, kInput);
  EXPECT_EQ(plain.exit_code, 1);
  EXPECT_EQ(plain.out, "");
  EXPECT_EQ(plain.err, failure);
  EXPECT_NE(log().find("ERROR brivane_companion::app: Companion: Claude Code's status was not recorded: the saved "
                       "environment \"Sandbox\""),
            std::string::npos)
      << log();
  EXPECT_FALSE(fs::exists(usage_file()));
}

TEST_F(StatusLineRunTest, InputThatCannotBeReadEndsBeforeAnythingElse) {
  struct Case {
    const char* name;
    std::string input;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"not UTF-8", "{\"cwd\":\"\xff\xfe\"}", "the input is not UTF-8 text"},
      {"beyond the bound", std::string(kStatusLineInputLimit + 1, ' '), "File too large (os error 27)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = run({"--claude-status-line", "--pass-on"}, c.input);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "BRIVANE Companion: Claude Code's status line input cannot be read: " + c.error + "\n");
  }
  // No logger was installed, so not even the data folder was made.
  EXPECT_FALSE(fs::exists(data_dir()));
}

TEST_F(StatusLineRunTest, AnOutputNobodyTakesDoesNotChangeTheExitCode) {
  // Every write to the full device fails, as to a pipe whose reader went away.
  auto result = run({"--claude-status-line", "--pass-on"}, kInput, "> /dev/full");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_NE(log().find("DEBUG brivane_companion::app: Companion: the status line's output was not taken: "),
            std::string::npos)
      << log();
}

TEST_F(StatusLineRunTest, LeavesARunningInstanceAlone) {
  auto dirs = app_dirs_for(false, folder_ / "data");
  ASSERT_TRUE(dirs);
  auto claim = claim_instance(dirs->data_dir, false, HandOver::activate(), false);
  ASSERT_TRUE(claim);
  ASSERT_TRUE(std::holds_alternative<InstanceClaimed>(*claim));
  // The run neither hands over (nobody serves the claim here, so a hand-over would fail and
  // exit 1) nor waits for the lock.
  auto result = run({"--claude-status-line", "--pass-on"}, kInput);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, claude_code::pass_on_text(kInput));
}

}  // namespace
}  // namespace brivane_companion

// An update against the stand-in's release feed: checked, downloaded, staged, and applied
// by the program's own apply step after the program it replaces has ended.
#include "apps/companion/src/shell/update_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "apps/companion/src/shell/update_apply.h"
#include "apps/companion/src/shell/update_install.h"
#include "core/log-file/src/capturing_logger.h"
#include "core/src/runtime/runtime.h"
#include "platform/testing/child_process.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/temp_dir.h"
#include "platform/testing/test_process.h"
#include "tools/standin/release_feed.h"

namespace brivane_companion {
namespace {

namespace fs = std::filesystem;
using brivane_platform::testing::file_bytes;
using brivane_standin::PublishedRelease;

// Gives each test its own feed server, install root and runtime. Members are built in the order
// they stand and destroyed in reverse, so the server exists before the feed that uses it and
// outlives it.
class UpdateCheckTest : public ::testing::Test {
 protected:
  UpdateSettings settings() const {
    UpdateSettings settings;
    settings.feed_url = feed.url();
    settings.key = feed.public_key();
    settings.install_root = folder / "root";
    // The feed is served over https with a certificate from the server's own authority, which the
    // client accepts only when told of it.
    settings.http.extra_trusted_ca_pem = standin.ca_pem();
    return settings;
  }
  // Runs one check to its end. The coroutine keeps references to the client and the settings,
  // which is why both are locals that outlive block_on. The default version lies between 0.1.1 and
  // 0.1.3, the older and newer releases published below.
  CheckOutcome check(const std::string& running = "0.1.2") {
    const auto with = settings();
    auto client = release_feed_client(with);
    EXPECT_TRUE(client) << client.error();
    return runtime.block_on(check_and_download_release(*client, with, running));
  }
  // Gives a text for every outcome, so a check that unexpectedly succeeds shows up as a plain
  // mismatch of strings.
  std::string failure(const CheckOutcome& outcome) {
    const auto* failed = std::get_if<CheckFailed>(&outcome);
    return failed ? failed->text : "(no failure)";
  }

  brivane_log::ScopedLogCapture logs;
  brivane_core::runtime::Runtime runtime{{.worker_threads = 1, .blocking_threads = 1}};
  brivane_standin::StandIn standin;
  brivane_standin::ReleaseFeed feed{standin};
  brivane_platform::testing::TempDir folder;
};

TEST_F(UpdateCheckTest, ANewerSignedReleaseIsDownloadedAndStaged) {
  feed.publish({{.version = "0.1.1", .package = "older"}, {.version = "0.1.3", .package = "the new program"}});
  auto outcome = check();
  ASSERT_TRUE(std::holds_alternative<ReleaseDownloaded>(outcome)) << failure(outcome);
  EXPECT_EQ(std::get<ReleaseDownloaded>(outcome).release.version, "0.1.3");
  EXPECT_EQ(file_bytes(installed_program(folder / "root", "0.1.3")), "the new program");
  // The older package was never asked for: the choice is made from the feed alone, before any
  // download.
  EXPECT_EQ(standin.count("GET", "brivane_companion-0.1.1", brivane_standin::Service::Elsewhere), 0u);
}

// An equal version is not newer, so nothing is downloaded or staged.
TEST_F(UpdateCheckTest, NothingNewerIsNoRelease) {
  feed.publish({{.version = "0.1.2", .package = "the same"}});
  EXPECT_TRUE(std::holds_alternative<NoNewerRelease>(check()));
  EXPECT_FALSE(fs::exists(folder / "root" / "0.1.2"));
}

// Each case spoils one property of the package and expects the text for that one. All cases share
// a root, so a leftover from an earlier case would show in a later one.
TEST_F(UpdateCheckTest, APackageThatFailsACheckIsRefusedAndNothingIsKept) {
  struct Case {
    PublishedRelease release;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{.version = "0.1.3", .package = "p", .bad_signature = true},
       "release 0.1.3 cannot be downloaded: a release in the feed does not carry a valid signature"},
      {{.version = "0.1.3", .package = "p", .wrong_size = true},
       "release 0.1.3 cannot be downloaded: a package downloaded does not have its size"},
      {{.version = "0.1.3", .package = "p", .wrong_digest = true},
       "release 0.1.3 cannot be downloaded: a package downloaded does not match its checksum"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    feed.publish({c.release});
    EXPECT_EQ(failure(check()), c.text);
    EXPECT_FALSE(fs::exists(folder / "root" / "0.1.3"));
    EXPECT_EQ(current_version(folder / "root"), std::nullopt);
  }
}

TEST_F(UpdateCheckTest, AFeedThatCannotBeReadOrIsNotHttpsIsReported) {
  // The answer is a good 200 with valid JSON, but "releases" is a number, so the failure comes
  // from parsing and not from the request.
  standin.script(brivane_standin::Service::Elsewhere, "GET", "releases.json",
                 brivane_standin::Action::reply(200, "{\"releases\": 3}"));
  EXPECT_EQ(failure(check()), "the release feed cannot be read: the feed has no list of releases");
  auto plain = settings();
  // The address is refused by its scheme before a client is made, so nothing needs to listen
  // there.
  plain.feed_url = "http://localhost:1";
  auto client = release_feed_client(plain);
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error(), "updates cannot be looked for: the release feed's address http://localhost:1 is not https");
}

// The apply step as the program runs it: it waits for the program it replaces, then
// switches "current" and starts the new release with the restart arguments.
TEST_F(UpdateCheckTest, TheApplyStepSwitchesAfterTheOldProgramEndsAndRestartsTheNewOne) {
  const auto root = folder / "root";
  // Release 0.1.2 becomes current first, so that the switch has something to replace.
  ASSERT_TRUE(stage_release(root, "0.1.2", "#!/bin/sh\nexit 0\n"));
  ASSERT_TRUE(apply_staged_release(root, "0.1.2"));
  const auto marker = folder / "restarted";
  // The package is itself a shell script that writes its arguments to the marker file, which shows
  // both that it ran and what it was given.
  feed.publish({{.version = "0.1.3", .package = "#!/bin/sh\necho \"$@\" > '" + marker.string() + "'\n"}});
  ASSERT_TRUE(std::holds_alternative<ReleaseDownloaded>(check()));

  // The program being replaced is a process that ends a moment later; the step runs while
  // it still runs, as it does when the app starts it just before quitting.
  const std::string script =
      "sleep 0.3 & old=$!; \"$1\" --updater-apply $old 0.1.3; code=$?; "
      "if kill -0 $old 2>/dev/null; then echo early; fi; echo $code";
  // The word "sh" fills $0, so the companion program is $1. The script starts a sleep as the old
  // program, runs the apply step with its id, and then probes that id with kill -0. The shell's
  // own exit code is that of its last echo, so the step's code is read from the file instead.
  EXPECT_EQ(brivane_platform::testing::run_program(
                {"/bin/sh", "-c", script + " > '" + (folder / "step").string() + "'", "sh", BRIVANE_COMPANION_PROGRAM},
                {"BRIVANE_INSTALL_ROOT=" + root.string()}),
            0);
  // A step that returned while the sleep was still running would put "early" before the code.
  EXPECT_EQ(file_bytes(folder / "step"), "0\n") << "the step did not wait, or failed";
  EXPECT_EQ(current_version(root), "0.1.3");
  // The new release was started detached; wait (bounded) for what it wrote.
  for (int i = 0; i < 200 && !fs::exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  // The shell creates the marker before echo writes to it, so a file that exists may still be
  // empty. Each loop waits at most 200 × 25 ms, which is 5 seconds.
  for (int i = 0; i < 200 && file_bytes(marker).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_EQ(file_bytes(marker), "--updater-restarted --applying 0.1.3\n");
  // Switching "current" leaves the old release's files in place.
  EXPECT_EQ(file_bytes(installed_program(root, "0.1.2")), "#!/bin/sh\nexit 0\n");
}

// Both arguments are well formed, so the exit code 1 does not come from reading them.
TEST_F(UpdateCheckTest, AnApplyStepThatCannotApplyLeavesTheOldReleaseCurrent) {
  const auto root = folder / "root";
  ASSERT_TRUE(stage_release(root, "0.1.2", "#!/bin/sh\nexit 0\n"));
  ASSERT_TRUE(apply_staged_release(root, "0.1.2"));
  // 0.1.3 was never staged (its download was refused or cut off).
  EXPECT_EQ(brivane_platform::testing::run_program(
                {BRIVANE_COMPANION_PROGRAM, std::string(kApplyStepArgument), "999999999", "0.1.3"},
                {"BRIVANE_INSTALL_ROOT=" + root.string()}),
            1);
  // The failed step has not touched "current", so the old release can still be started.
  EXPECT_EQ(current_version(root), "0.1.2");
}

}  // namespace
}  // namespace brivane_companion

// The removal hook's account steps against the loopback stand-in, on the driven clock, and
// its local steps through the program itself.
#include "apps/companion/src/shell/removal_hook.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "apps/companion/src/shell/link_scheme.h"
#include "apps/companion/src/shell/login_item.h"
#include "apps/companion/src/shell/updater_hooks.h"
#include "apps/companion/src/shell/user_texts.h"
#include "core/src/client/client_test_fixture.h"
#include "core/src/companion/claude_code/claude_code_paths.h"
#include "core/src/storage/computer_id.h"
#include "platform/testing/child_process.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace brivane_companion {
namespace {

namespace fs = std::filesystem;
using brivane_log::Level;
using brivane_standin::Action;
using brivane_standin::Hold;

// The log lines expected below spell this id out, so the two must change together.
constexpr const char* kComputer = "AbCdEfGhIjKlMnOpQrStUv";

// The tests write a session, and mostly a computer id, into the store and then let a newly made
// client leave the account. Because that client is made after the writes, it has to restore the
// account from the store, as the hook does in a real run.
class LeaveAccountTest : public brivane_core::client::testing::ClientFixture {
 protected:
  std::shared_ptr<brivane_core::client::Client> second_client() {
    auto made = create(config());
    // ASSERT_TRUE cannot be used in a function that returns a value, so a failure is recorded here
    // and a null client is returned.
    EXPECT_TRUE(made);
    return made ? *made : nullptr;
  }
  void store_computer(const std::string& account) { set_kv(brivane_core::computer_id_key(account), kComputer); }
  std::future<brivane_core::Result<void>> leave(std::shared_ptr<brivane_core::client::Client> core) {
    // The name "Sandbox" serves only the log texts; the client's config decides which service is
    // called.
    return brivane_core::net::testing::start(runtime, leave_account_in("Sandbox", std::move(core)));
  }
  static bool ends(std::future<brivane_core::Result<void>>& future) {
    // These 10 s are real time, apart from the driven clock. They turn a coroutine that never ends
    // into a failed check instead of a get() that blocks forever.
    return future.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  }
  bool app_logged(Level level, std::string_view message) const {
    return logged(level, "brivane_companion::app", message);
  }
};

TEST_F(LeaveAccountTest, ThisComputerLeavesAndTheSessionEndsOnTheServer) {
  stored_session("42");
  store_computer("42");
  standin.script("DELETE", std::string("computers/") + kComputer, Action::reply(204));

  auto left = leave(second_client());
  ASSERT_TRUE(ends(left));
  EXPECT_TRUE(left.get());
  EXPECT_TRUE(app_logged(Level::Info, "Companion: computer AbCdEfGhIjKlMnOpQrStUv left the account in Sandbox"));
  EXPECT_TRUE(app_logged(Level::Info, "Companion: signed out in Sandbox"));
  EXPECT_EQ(standin.count("DELETE", std::string("computers/") + kComputer), 1u);
  EXPECT_EQ(standin.count("POST", "logout"), 1u);
  // A confirmed deletion also drops the stored id, and the sign-out clears the current account.
  // Both are needed for the store to forget the computer.
  EXPECT_EQ(kv(brivane_core::computer_id_key("42")), std::nullopt);
  EXPECT_EQ(kv("current_account"), std::nullopt);
}

TEST_F(LeaveAccountTest, AComputerTheServiceNoLongerKnowsCountsAsGone) {
  stored_session("42");
  store_computer("42");
  // With 404 the computer is already gone, which is what the removal wants, so the id is dropped
  // just as after a 204.
  standin.script("DELETE", std::string("computers/") + kComputer, Action::reply(404));
  auto left = leave(second_client());
  ASSERT_TRUE(ends(left));
  EXPECT_TRUE(left.get());
  EXPECT_TRUE(logged(Level::Info, "brivane_core::companion::computers",
                     "Companion: computer AbCdEfGhIjKlMnOpQrStUv was already gone from account 42"));
  EXPECT_EQ(kv(brivane_core::computer_id_key("42")), std::nullopt);
}

TEST_F(LeaveAccountTest, AFailedLeaveKeepsTheIdAndStillSignsOut) {
  stored_session("42");
  store_computer("42");
  // A 500 leaves open whether the computer is still registered, so the id must survive. The
  // coroutine still gives success, because it reports only a failed restore or sign-out.
  standin.script("DELETE", std::string("computers/") + kComputer, Action::reply(500));
  auto left = leave(second_client());
  ASSERT_TRUE(ends(left));
  EXPECT_TRUE(left.get());
  EXPECT_EQ(standin.count("DELETE", std::string("computers/") + kComputer), 1u) << "a DELETE is never sent again";
  EXPECT_TRUE(app_logged(Level::Error, "Companion: this computer could not leave the account in Sandbox: " +
                                           error_log_text(brivane_core::CoreError::http(500))));
  EXPECT_EQ(kv(brivane_core::computer_id_key("42")), std::optional<std::string>(kComputer));
  EXPECT_EQ(standin.count("POST", "logout"), 1u);
}

TEST_F(LeaveAccountTest, NothingRegisteredOrNobodySignedInSendsNothingToTheService) {
  {
    auto left = leave(second_client());
    ASSERT_TRUE(ends(left));
    EXPECT_TRUE(left.get());
    EXPECT_TRUE(app_logged(Level::Info, "Companion: no account is signed in in Sandbox"));
  }
  // From here on there is a session but no computer id, so the second client gets past the restore
  // and finds nothing registered.
  stored_session("42");
  auto left = leave(second_client());
  ASSERT_TRUE(ends(left));
  EXPECT_TRUE(left.get());
  EXPECT_TRUE(app_logged(Level::Info, "Companion: this computer was not registered with the account in Sandbox"));
  EXPECT_TRUE(app_logged(Level::Info, "Companion: signed out in Sandbox"));
  EXPECT_TRUE(standin.requests_to("DELETE", std::string("computers/") + kComputer).empty());
}

TEST_F(LeaveAccountTest, AHungServiceCostsAtMostFifteenThenEightSeconds) {
  stored_session("42");
  store_computer("42");
  Hold deletion, logout;
  standin.script("DELETE", std::string("computers/") + kComputer, Action::hold(deletion));
  standin.script("POST", "logout", Action::hold(logout));

  auto left = leave(second_client());
  ASSERT_TRUE(deletion.wait_until_waiting(1));
  clock->advance(std::chrono::seconds(14));
  // 14 s is one short of the limit. The next step makes it 15 and must bring the sign-out's
  // request.
  EXPECT_EQ(left.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  clock->advance(std::chrono::seconds(1));
  ASSERT_TRUE(logout.wait_until_waiting(1)) << "the sign-out did not follow the time limit";
  EXPECT_TRUE(app_logged(Level::Error,
                         "Companion: this computer could not leave the account in Sandbox: it took longer than 15s"));
  // The second limit starts with the sign-out and not with the hook, so the whole takes 15 + 8 =
  // 23 s on the driven clock.
  clock->advance(std::chrono::seconds(8));
  ASSERT_TRUE(ends(left));
  EXPECT_TRUE(left.get());
  EXPECT_TRUE(app_logged(Level::Warn,
                         "Companion: the session in Sandbox did not end on the server within 8s; it lasts there "
                         "until it expires"));
  // The sign-out on this computer holds even though the server never answered.
  EXPECT_EQ(kv("current_account"), std::nullopt);
  deletion.release();
  logout.release();
}

// The program run as the updater runs it for the removal.
class RemovalProgramTest : public ::testing::Test {
 protected:
  RemovalProgramTest() {
    fs::create_directories(folder_ / "run");
    fs::permissions(folder_ / "run", fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directories(folder_ / "home");
    // The hook makes its private folder under TMPDIR, so that folder has to exist before the
    // program runs.
    fs::create_directories(folder_ / "tmp");
  }
  fs::path data_dir() const { return folder_ / "data" / "BRIVANE Companion Dev"; }
  std::vector<std::string> env(const fs::path& helper) const {
    return {"XDG_RUNTIME_DIR=" + (folder_ / "run").string(),
            "XDG_DATA_HOME=" + (folder_ / "data").string(),
            "XDG_CONFIG_HOME=" + (folder_ / "config").string(),
            "HOME=" + (folder_ / "home").string(),
            "CLAUDE_CONFIG_DIR=" + (folder_ / "home" / ".claude").string(),
            "TMPDIR=" + (folder_ / "tmp").string(),
            "BRIVANE_SENSORS_HELPER=" + helper.string()};
  }
  std::string log() const { return brivane_platform::testing::file_bytes(data_dir() / "logs" / "companion.log"); }

  brivane_platform::testing::TempDir folder_;
};

TEST_F(RemovalProgramTest, UndoesWhatTheProgramSetUpAndStartsTheHelpersRemoval) {
  // A stand-in helper that says what it was started with and from where, on both streams.
  const auto helper = folder_ / "fake-helper";
  // The error stream's line comes last on purpose: once it is in the log, the two lines before it
  // are there as well, and the wait further down relies on that.
  std::ofstream(helper) << "#!/bin/sh\necho \"removing: $*\"\npwd\necho \"to the error stream\" >&2\n";
  fs::permissions(helper, fs::perms::owner_all);
  const fs::path program = BRIVANE_COMPANION_PROGRAM;

  // What a run left: opening at login with its note, the link scheme, and Claude Code's
  // status line replaced by the companion's.
  const std::string settings =
      "{\n  \"statusLine\": {\n    \"type\": \"command\",\n    \"command\": \"mine\"\n  }\n}\n";
  {
    // The set-up runs in the test's own process, so for this block its environment must name the
    // same folders that env() gives the program.
    brivane_platform::testing::ScopedEnv data("XDG_DATA_HOME", (folder_ / "data").string());
    brivane_platform::testing::ScopedEnv config("XDG_CONFIG_HOME", (folder_ / "config").string());
    brivane_platform::testing::ScopedEnv claude("CLAUDE_CONFIG_DIR", (folder_ / "home" / ".claude").string());
    ASSERT_TRUE(register_link_scheme_for(program));
    auto item = LoginItem::create_for("BRIVANE Companion Dev", program);
    ASSERT_TRUE(item);
    ASSERT_TRUE(item->set(true));
    fs::create_directories(data_dir());
    // Opening the stream is enough to make the note; the file stays empty.
    std::ofstream login_item(data_dir() / "login-item");
    fs::create_directories(folder_ / "home" / ".claude");
    std::ofstream(folder_ / "home" / ".claude" / "settings.json") << settings;
    // This has to follow the writing of the settings, so that there is a status line of the user's
    // own to bring back.
    ASSERT_TRUE(brivane_core::companion::claude_code::claude_code_usage_on(program, {"--claude-status-line"},
                                                                           {"--claude-status-line", "--pass-on"}));
    // Shows that the settings really changed. Without this, the comparison after the removal would
    // also pass if nothing had been turned on.
    ASSERT_NE(brivane_platform::testing::file_bytes(folder_ / "home" / ".claude" / "settings.json"), settings);
    ASSERT_TRUE(fs::exists(item->entry_path()));
  }
  const auto autostart = folder_ / "config" / "autostart";
  const auto scheme_entry = folder_ / "data" / "applications" / std::string(kLinkSchemeDesktopId);
  ASSERT_TRUE(fs::exists(scheme_entry));

  EXPECT_EQ(
      brivane_platform::testing::run_program({program.string(), std::string(kUninstallHookArgument)}, env(helper)), 0);

  // Only the entry goes. The autostart folder stays, and is_empty would throw if it were missing.
  EXPECT_TRUE(fs::is_empty(autostart)) << "the login entry stays";
  EXPECT_FALSE(fs::exists(data_dir() / "login-item"));
  EXPECT_FALSE(fs::exists(scheme_entry));
  // The comparison is byte for byte, so the spacing and the final newline must come back too.
  EXPECT_EQ(brivane_platform::testing::file_bytes(folder_ / "home" / ".claude" / "settings.json"), settings);
  const auto text = log();
  // No state folder was made for an environment, so both log "never ran" and the run needs no
  // service.
  for (const char* line : {"INFO  brivane_companion::app: Companion: being removed",
                           "INFO  brivane_companion::app: Companion: no longer opens at login",
                           "INFO  brivane_companion::app: Companion: the link scheme was removed",
                           "INFO  brivane_companion::app: Companion: the sensors helper's removal started",
                           "DEBUG brivane_companion::app: Companion: never ran in prod",
                           "DEBUG brivane_companion::app: Companion: never ran in sandbox",
                           "INFO  brivane_companion::app: Companion: Claude Code's usage is Off"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }

  // The helper's copy ran detached from a private folder of the temporary folder; wait
  // (bounded) for its output.
  const auto removal_log = data_dir() / "logs" / "sensors-removal.log";
  std::string output;
  // At most 200 tries 25 ms apart, about 5 s. The helper is detached, so it may still be writing
  // after the program has ended.
  for (int i = 0; i < 200; ++i) {
    output = brivane_platform::testing::file_bytes(removal_log);
    if (output.find("to the error stream") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_NE(output.find("removing: remove\n"), std::string::npos) << output;
  EXPECT_NE(output.find("to the error stream"), std::string::npos) << output;
  // This is the output of `pwd`: the helper was started inside the private folder. Only the start
  // of the name is compared, as the rest differs from run to run.
  EXPECT_NE(output.find((folder_ / "tmp" / "brivane-sensors-removal-").string()), std::string::npos) << output;
  EXPECT_EQ(fs::status(removal_log).permissions() & fs::perms::others_all, fs::perms::none);

  // A second removal finds nothing to undo and fails nowhere.
  EXPECT_EQ(
      brivane_platform::testing::run_program({program.string(), std::string(kUninstallHookArgument)}, env(helper)), 0);
  // A login entry, note and link scheme that are already gone must count as undone, not as errors.
  EXPECT_EQ(log().find("ERROR"), std::string::npos) << log();
}

// The exit code stays 0 although a step fails, because the hook gives no result and reports
// failures only in the log.
TEST_F(RemovalProgramTest, AHelperThatCannotBeCopiedIsReportedAndTheRestStillRuns) {
  EXPECT_EQ(brivane_platform::testing::run_program({BRIVANE_COMPANION_PROGRAM, std::string(kUninstallHookArgument)},
                                                   env(folder_ / "no-such-helper")),
            0);
  const auto text = log();
  EXPECT_NE(text.find("ERROR brivane_companion::app: Companion: the sensors helper's removal cannot start: the "
                      "helper cannot be copied: No such file or directory (os error 2)"),
            std::string::npos)
      << text;
  // The status line is the last step, so this line shows that the hook went on after the helper's
  // failure. No Claude Code folder was made in this test, hence NotInstalled where the test above
  // has Off.
  EXPECT_NE(text.find("Companion: Claude Code's usage is NotInstalled"), std::string::npos) << text;
}

}  // namespace
}  // namespace brivane_companion

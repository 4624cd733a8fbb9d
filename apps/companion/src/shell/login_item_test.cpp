/*
 * Exercises the login item against a temporary home, checking the entry file, the reported state
 * and the log lines. The home has to exist before an item is created, because creation fixes the
 * entry's path. The tests of the one-time start add a second temporary folder for the note, so the
 * note and the entry can be made to fail independently.
 */
#include "apps/companion/src/shell/login_item.h"

#include <gtest/gtest.h>

#include "apps/companion/src/shell/testdata/xdg_test_home.h"
#include "core/log-file/src/capturing_logger.h"
#include "platform/desktop_entries.h"
#include "platform/testing/child_process.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/temp_dir.h"
#include "platform/testing/text_files.h"

namespace brivane_companion {
namespace {

namespace fs = std::filesystem;
using brivane_platform::testing::file_bytes;
using brivane_platform::testing::this_program;
using testing::XdgTestHome;

TEST(LoginItemTest, OnWritesAnAutostartEntryWithAtLoginOffRemovesIt) {
  XdgTestHome home;
  auto item = LoginItem::create("BRIVANE Companion");
  ASSERT_TRUE(item) << item.error();
  EXPECT_EQ(item->entry_path(), home.config() / "autostart" / "brivane-companion.desktop");
  // Creating an item writes nothing; only set changes the state.
  EXPECT_FALSE(item->is_on());
  ASSERT_TRUE(item->set(true));
  EXPECT_TRUE(item->is_on());
  const auto entry = brivane_platform::read_desktop_entry(file_bytes(item->entry_path()));
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->at("Name"), "BRIVANE Companion");
  // Splitting Exec back into arguments shows that the flag is a separate argument and not part of
  // the program's path.
  EXPECT_EQ(brivane_platform::split_exec(entry->at("Exec")),
            (std::vector<std::string>{this_program().string(), "--at-login"}));
  if (brivane_platform::testing::find_on_path("desktop-file-validate")) {
    EXPECT_EQ(brivane_platform::testing::run_program({"desktop-file-validate", item->entry_path().string()}), 0);
  }
  ASSERT_TRUE(item->set(false));
  EXPECT_FALSE(item->is_on());
  EXPECT_FALSE(fs::exists(item->entry_path()));
  // The entry is already gone here, and turning off again must still succeed.
  EXPECT_TRUE(item->set(false));
}

TEST(LoginItemTest, DevelopmentAndReleaseEntriesAreApart) {
  XdgTestHome home;
  auto release = LoginItem::create("BRIVANE Companion");
  auto development = LoginItem::create("BRIVANE Companion Dev");
  ASSERT_TRUE(release && development);
  // The longer name gives a different file name, so a development build can be switched on without
  // touching the release build's entry.
  EXPECT_EQ(development->entry_path(), home.config() / "autostart" / "brivane-companion-dev.desktop");
  ASSERT_TRUE(development->set(true));
  EXPECT_TRUE(development->is_on());
  EXPECT_FALSE(release->is_on());
}

TEST(LoginItemTest, APathWithSpacesKeepsWorking) {
  XdgTestHome home;
  const auto program = home.path() / "My Apps" / "brivane companion";
  // An empty file is enough: set(true) checks that the program exists, not that it can be run.
  brivane_platform::testing::write_text_file(program, "");
  auto item = LoginItem::create_for("BRIVANE Companion", program);
  ASSERT_TRUE(item->set(true));
  const auto entry = brivane_platform::read_desktop_entry(file_bytes(item->entry_path()));
  // The quotes enclose the program alone. Around the whole line they would turn the path and the
  // flag into one argument.
  EXPECT_EQ(entry->at("Exec"), "\"" + program.string() + "\" --at-login");
  EXPECT_EQ(brivane_platform::split_exec(entry->at("Exec")),
            (std::vector<std::string>{program.string(), "--at-login"}));
}

TEST(LoginItemTest, TheComponentsErrorsHaveTheirTexts) {
  XdgTestHome home;
  // Creation accepts a relative path or a missing file, and the error comes from set(true). The
  // relative path is reported as relative although it does not exist either, because that check
  // comes first.
  EXPECT_EQ(LoginItem::create_for("BRIVANE Companion", "relative/brivane_companion")->set(true).error(),
            "the app's executable has a relative path");
  EXPECT_EQ(LoginItem::create_for("BRIVANE Companion", home.path() / "gone")->set(true).error(),
            "the app's executable is not there");
  // This one fails at creation, so there is no item to call set on.
  EXPECT_EQ(LoginItem::create_for("BRIVANE Companion", "/opt/\xff/brivane_companion").error(),
            "the app's executable has a path that is not UTF-8");
}

TEST(LoginItemTest, AnEntryTurnedOffByTheDesktopIsOffAndAnUnreadableOneIsLogged) {
  XdgTestHome home;
  auto item = LoginItem::create("BRIVANE Companion");
  for (const char* off : {"Hidden=true\n", "X-GNOME-Autostart-enabled=false\n"}) {
    SCOPED_TRACE(off);
    // Writes a fresh entry on each pass, so the key appended by the previous pass cannot be what
    // turns this one off.
    ASSERT_TRUE(item->set(true));
    // The added line lands in the entry's own group, where a desktop would put the key.
    brivane_platform::testing::append_text_file(item->entry_path(), off);
    EXPECT_FALSE(item->is_on());
  }
  brivane_log::ScopedLogCapture logs;
  fs::remove(item->entry_path());
  // A directory in the entry's place makes reading fail. Merely deleting the file would count as
  // plainly off and log nothing.
  fs::create_directories(item->entry_path());
  EXPECT_FALSE(item->is_on());
  EXPECT_TRUE(logs->has(brivane_log::Level::Error,
                        "Companion: whether the app opens at login cannot be read: Is a directory (os error 21)"));
}

TEST(TurnOnLoginItemOnceTest, TheFirstStartTurnsItOnLaterStartsLeaveTheUsersChoice) {
  XdgTestHome home;
  brivane_platform::testing::TempDir data;
  auto item = LoginItem::create("BRIVANE Companion");
  brivane_log::ScopedLogCapture logs;

  turn_on_login_item_once(*item, data.path());
  EXPECT_TRUE(item->is_on());
  EXPECT_TRUE(fs::exists(data / "login-item"));
  EXPECT_EQ(file_bytes(data / "login-item"), "");
  // Exactly one line is expected, so a warning about the note would fail the test as well.
  EXPECT_EQ(logs->lines_of(kLoginItemLogTarget),
            (std::vector<std::string>{"INFO Companion: opening at login turned on"}));

  logs->clear();
  // The note now exists, so this call returns before touching the item or logging.
  turn_on_login_item_once(*item, data.path());
  EXPECT_TRUE(item->is_on());
  ASSERT_TRUE(item->set(false));  // the user turns it off
  // With the item off and the note present, the call must not turn it back on; the note decides,
  // not the state of the item.
  turn_on_login_item_once(*item, data.path());
  EXPECT_FALSE(item->is_on());
  // Covers both later starts, since the log was cleared before the first of them.
  EXPECT_TRUE(logs->lines_of(kLoginItemLogTarget).empty());

  // Removal deletes the note; the next first start turns it on again.
  fs::remove(data / "login-item");
  turn_on_login_item_once(*item, data.path());
  EXPECT_TRUE(item->is_on());
}

TEST(TurnOnLoginItemOnceTest, AFailureWritesNoNoteSoTheNextStartTriesAgain) {
  XdgTestHome home;
  brivane_platform::testing::TempDir data;
  // Creation succeeds for a program that does not exist, which moves the failure into the call
  // that turns the item on.
  auto item = LoginItem::create_for("BRIVANE Companion", home.path() / "not-there");
  brivane_log::ScopedLogCapture logs;
  turn_on_login_item_once(*item, data.path());
  EXPECT_FALSE(fs::exists(data / "login-item"));
  // The failure returns early, so the closing "turned on" line is absent too.
  EXPECT_EQ(logs->lines_of(kLoginItemLogTarget),
            (std::vector<std::string>{
                "WARN Companion: opening at login could not be turned on: the app's executable is not there"}));
}

TEST(TurnOnLoginItemOnceTest, ANoteThatCannotBeWrittenIsWarnedAndTheItemStaysOn) {
  XdgTestHome home;
  brivane_platform::testing::TempDir data;
  auto item = LoginItem::create("BRIVANE Companion");
  brivane_log::ScopedLogCapture logs;
  // The folder does not exist, so the note is first not found and then cannot be written, while
  // the entry in the test home is unaffected.
  turn_on_login_item_once(*item, data / "missing-folder");
  EXPECT_TRUE(item->is_on());
  // Both lines appear in this order: the failed note is only a warning, and the success line
  // follows because the item really was turned on.
  EXPECT_EQ(logs->lines_of(kLoginItemLogTarget),
            (std::vector<std::string>{
                "WARN Companion: noting that opening at login is on failed: No such file or directory (os error 2)",
                "INFO Companion: opening at login turned on"}));
}

}  // namespace
}  // namespace brivane_companion

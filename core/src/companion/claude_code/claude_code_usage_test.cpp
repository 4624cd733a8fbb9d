/*
 * Drives the on and off turns in a real temporary folder and compares the settings, the record and
 * the log with exact text. The usual path is to write the owner's settings, turn on, look at both
 * files, turn off and find the owner's bytes again. Some tests write a record by hand to reach
 * states that turning on does not produce, or put a folder in a file's place to force a failure.
 * Settings that should return byte for byte must start in the writer's own layout, with two-space
 * indents and a final line feed. The recorder program is never run; only its path and arguments
 * matter.
 */
#include "core/src/companion/claude_code/claude_code_usage.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/src/companion/claude_code/claude_code_test_folder.h"

namespace brivane_core::companion::claude_code {
namespace {

namespace fs = std::filesystem;
using brivane_log::Level;

// Has no space in it, because a path with one is refused, as a later test shows.
const fs::path kProgram = "/opt/BRIVANE/Companion/brivane_companion";
const std::vector<std::string> kRecorderArguments = {"--claude-status-line"};
// Begins with the same argument as the list above, so the command for running alone is a true
// prefix of the passing-on one. Code that confused the two by prefix would fail these tests.
const std::vector<std::string> kPassOnArguments = {"--claude-status-line", "--pass-on"};
// Written out by hand instead of built with the code under test, so a change in the command's form
// is noticed.
const std::string kAlone = "/opt/BRIVANE/Companion/brivane_companion --claude-status-line";
const std::string kPassingOn = "/opt/BRIVANE/Companion/brivane_companion --claude-status-line --pass-on";

// The user's settings as Claude Code and the companion both write them.
constexpr std::string_view kOwnersSettings = R"({
  "model": "opus",
  "statusLine": {
    "type": "command",
    "command": "~/bin/line.sh",
    "padding": 2
  },
  "theme": "dark"
}
)";

// The record of turning on over the owner's status line.
const std::string kPipelineRecord = fmt::format(R"({{
  "command": "{} | ~/bin/line.sh",
  "replaced": {{
    "type": "command",
    "command": "~/bin/line.sh",
    "padding": 2
  }}
}}
)",
                                                kPassingOn);

class ClaudeCodeUsageTest : public ClaudeCodeFolderTest {
 protected:
  // Static, so that the threads of the last test can call it without capturing the fixture.
  static Result<void> turn_on() { return claude_code_usage_on(kProgram, kRecorderArguments, kPassOnArguments); }
};

TEST_F(ClaudeCodeUsageTest, WithoutSettingsTurningOnWritesTheRecorderAloneAndOffLeavesAnEmptyObject) {
  ASSERT_TRUE(turn_on());
  EXPECT_EQ(read(kSettingsFileName), fmt::format(R"({{
  "statusLine": {{
    "type": "command",
    "command": "{}"
  }}
}}
)",
                                                 kAlone));
  // "replaced" is null because there was no status line to displace; turning off then erases the
  // key.
  EXPECT_EQ(read(kStatusLineRecordFileName), fmt::format(R"({{
  "command": "{}",
  "replaced": null
}}
)",
                                                         kAlone));
  EXPECT_TRUE(logs->has(Level::Info, "Claude Code usage: on, with no status line before it"));
  EXPECT_EQ(claude_code_usage_state(), ClaudeCodeUsageState::On);

  // Stands in for the recorder, which does not run here, so that there is a usage file to remove.
  write(kUsageFileName, "{}\n");
  ASSERT_TRUE(claude_code_usage_off());
  // Turning off empties the settings file that turning on created but does not delete it.
  EXPECT_EQ(read(kSettingsFileName), "{}\n");
  EXPECT_FALSE(exists(kStatusLineRecordFileName));
  EXPECT_FALSE(exists(kUsageFileName));
  EXPECT_TRUE(logs->has(Level::Info, "Claude Code usage: off, with the status line it replaced back"));
  EXPECT_EQ(claude_code_usage_state(), ClaudeCodeUsageState::Off);
}

TEST_F(ClaudeCodeUsageTest, AnEarlierCommandRunsAfterThePassOnRecorderAndComesBackByteForByte) {
  write(kSettingsFileName, kOwnersSettings);
  ASSERT_TRUE(turn_on());
  // "statusLine" stays between "model" and "theme", since assigning to an existing key keeps its
  // place, and "padding" is carried over from the owner's object.
  EXPECT_EQ(read(kSettingsFileName), fmt::format(R"({{
  "model": "opus",
  "statusLine": {{
    "type": "command",
    "command": "{} | ~/bin/line.sh",
    "padding": 2
  }},
  "theme": "dark"
}}
)",
                                                 kPassingOn));
  // The record holds the owner's whole object and not just its command, which is what lets the
  // next step restore every byte.
  EXPECT_EQ(read(kStatusLineRecordFileName), kPipelineRecord);
  EXPECT_TRUE(logs->has(Level::Info, "Claude Code usage: on, with a status line before it"));

  ASSERT_TRUE(claude_code_usage_off());
  EXPECT_EQ(read(kSettingsFileName), kOwnersSettings);
}

TEST_F(ClaudeCodeUsageTest, AStatusLineWithoutACommandKeepsItsKeysAndComesBackUnchanged) {
  // Each case has a status line with no command that could run, so the recorder stands alone in
  // it. "@" marks where its command goes. In the first case "type" changes in place, "text" stays
  // and "command" is added at the end.
  const struct {
    std::string_view settings;
    std::string_view status_line_on;
  } cases[] = {
      {R"({
  "statusLine": {
    "type": "static",
    "text": "hi"
  }
}
)",
       R"({
    "type": "command",
    "text": "hi",
    "command": "@"
  })"},
      // Blank in Unicode's sense: a space, a tab and an ideographic space.
      {"{\n  \"statusLine\": {\n    \"type\": \"command\",\n    \"command\": \" \\t\u3000\"\n  }\n}\n",
       R"({
    "type": "command",
    "command": "@"
  })"},
      {R"({
  "statusLine": "plain"
}
)",
       R"({
    "type": "command",
    "command": "@"
  })"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    write(kSettingsFileName, c.settings);
    ASSERT_TRUE(turn_on());
    std::string status_line(c.status_line_on);
    status_line.replace(status_line.find('@'), 1, kAlone);
    EXPECT_EQ(read(kSettingsFileName), "{\n  \"statusLine\": " + status_line + "\n}\n");
    // A status line without a command still counts as one before the recorder, because the record
    // keeps it.
    EXPECT_TRUE(logs->has(Level::Info, "Claude Code usage: on, with a status line before it"));
    ASSERT_TRUE(claude_code_usage_off());
    // The record gives back the original value whole, even the bare string "plain", which left no
    // trace in the settings while the feature was on.
    EXPECT_EQ(read(kSettingsFileName), c.settings);
  }
}

TEST_F(ClaudeCodeUsageTest, TurningOnTwiceWritesNothingTheSecondTime) {
  write(kSettingsFileName, kOwnersSettings);
  ASSERT_TRUE(turn_on());
  // Sets both files to the same old time, so that a rewrite would show even on a file system with
  // coarse times, and one saved time serves for both comparisons.
  brivane_platform::testing::set_modified(settings_path(), 0);
  brivane_platform::testing::set_modified(record_path(), 0);
  const auto settings_time = fs::last_write_time(settings_path());
  const auto settings = read(kSettingsFileName);
  const auto record = read(kStatusLineRecordFileName);
  // Drops the messages of the first turn, so the count of one below covers the second turn alone.
  logs->clear();

  ASSERT_TRUE(turn_on());
  EXPECT_TRUE(logs->has(Level::Debug, "Claude Code usage: already on"));
  EXPECT_EQ(logs->records().size(), 1u);
  EXPECT_EQ(fs::last_write_time(settings_path()), settings_time);
  EXPECT_EQ(fs::last_write_time(record_path()), settings_time);
  EXPECT_EQ(read(kSettingsFileName), settings);
  EXPECT_EQ(read(kStatusLineRecordFileName), record);
}

TEST_F(ClaudeCodeUsageTest, TurningOnTakesAnEarlierRecorderBackOutOfTheStatusLine) {
  // The recorder alone, with no record: it replaced nothing.
  write(kSettingsFileName, fmt::format(R"({{"statusLine": {{"type": "command", "command": "{}"}}}})", kAlone));
  ASSERT_TRUE(turn_on());
  EXPECT_TRUE(
      logs->has(Level::Info, "Claude Code usage: the recorder was the status line already, with none before it"));
  EXPECT_TRUE(logs->has(Level::Info, "Claude Code usage: on, with no status line before it"));
  // "replaced" is null and not the recorder's own command; otherwise turning off would put the
  // recorder back.
  EXPECT_EQ(read(kStatusLineRecordFileName),
            fmt::format("{{\n  \"command\": \"{}\",\n  \"replaced\": null\n}}\n", kAlone));
  fs::remove(record_path());

  // The recorder before the owner's status line, with no record: the owner's comes back out.
  write(kSettingsFileName,
        fmt::format(R"({{"statusLine": {{"type": "command", "command": "{} | ~/bin/line.sh", "padding": 2}}}})",
                    kPassingOn));
  logs->clear();
  ASSERT_TRUE(turn_on());
  EXPECT_TRUE(
      logs->has(Level::Info, "Claude Code usage: the recorder was the status line already, before the owner's"));
  // The same record as after a first turn over the owner's settings: the prefix is taken off
  // "~/bin/line.sh" and then put in front of it again, once.
  EXPECT_EQ(read(kStatusLineRecordFileName), kPipelineRecord);
  ASSERT_TRUE(claude_code_usage_off());
  // The one-line input comes back indented, because the settings have been through the writer;
  // only the values are restored.
  EXPECT_EQ(read(kSettingsFileName), R"({
  "statusLine": {
    "type": "command",
    "command": "~/bin/line.sh",
    "padding": 2
  }
}
)");
}

TEST_F(ClaudeCodeUsageTest, ARecordThatTheCompanionDidNotWriteReadsOffAndStopsTurningOff) {
  write(kSettingsFileName, kOwnersSettings);
  // Three ways to be no record: not JSON at all, JSON that is no object, and an object with more
  // text after it.
  for (const std::string_view record : {"not json", "[1]", "{} {}"}) {
    SCOPED_TRACE(record);
    write(kStatusLineRecordFileName, record);
    EXPECT_EQ(claude_code_usage_state(), ClaudeCodeUsageState::Off);
    // The state hides the bad record behind Off, but turning off has to report it, because it
    // cannot know what to put back.
    const auto off = claude_code_usage_off();
    ASSERT_FALSE(off);
    EXPECT_EQ(off.error(), CoreError::storage("brivane-companion-status-line.json is not what the Companion wrote"));
    EXPECT_EQ(read(kSettingsFileName), kOwnersSettings);
  }
  // Turning on overwrites such a record.
  ASSERT_TRUE(turn_on());
  EXPECT_EQ(claude_code_usage_state(), ClaudeCodeUsageState::On);
}

TEST_F(ClaudeCodeUsageTest, AStatusLineChangedSinceTurningOnStaysAsTheUserLeftIt) {
  write(kSettingsFileName, kOwnersSettings);
  ASSERT_TRUE(turn_on());

  // Another key of the status line changes: still on.
  auto settings = read(kSettingsFileName);
  const auto padding = settings.find("\"padding\": 2");
  // 12 is the length of the text found, from its opening quote to the digit 2.
  settings.replace(padding, 12, "\"padding\": 3");
  write(kSettingsFileName, settings);
  // The command decides, so the owner may change other keys of the status line while the feature
  // stays on.
  EXPECT_EQ(claude_code_usage_state(), ClaudeCodeUsageState::On);

  // Its command changes: off, and turning off leaves it alone.
  const std::string changed = R"({
  "statusLine": {
    "type": "command",
    "command": "~/bin/other.sh"
  }
}
)";
  write(kSettingsFileName, changed);
  write(kUsageFileName, "{}\n");
  EXPECT_EQ(claude_code_usage_state(), ClaudeCodeUsageState::Off);
  ASSERT_TRUE(claude_code_usage_off());
  EXPECT_TRUE(logs->has(Level::Info, "Claude Code usage: off; the status line was changed since, and stays as it is"));
  EXPECT_EQ(read(kSettingsFileName), changed);
  // The companion's own two files go even though the settings were left alone.
  EXPECT_FALSE(exists(kStatusLineRecordFileName));
  EXPECT_FALSE(exists(kUsageFileName));

  // Once off with no record, turning off again removes nothing.
  write(kUsageFileName, "{}\n");
  ASSERT_TRUE(claude_code_usage_off());
  EXPECT_TRUE(logs->has(Level::Debug, "Claude Code usage: already off"));
  // Without a record the turn ends before it reaches the removals, so the usage file stays.
  EXPECT_TRUE(exists(kUsageFileName));
}

TEST_F(ClaudeCodeUsageTest, TheStateComparesTheRecordedCommandWithTheStatusLine) {
  // The commands are compared to the last byte, so "x " is not "x". A status line of another type
  // counts as having no command, even with a "command" key. A record and a status line that both
  // lack a command agree, which is why {"command": 7} with a static line is On, and so is an empty
  // record with empty settings. Settings that are no object fail to read and give Off.
  const struct {
    std::string_view record;
    std::string_view settings;
    ClaudeCodeUsageState state;
  } cases[] = {
      {R"({"command": "x"})", R"({"statusLine": {"type": "command", "command": "x"}})", ClaudeCodeUsageState::On},
      {R"({"command": "x"})", R"({"statusLine": {"type": "command", "command": "x "}})", ClaudeCodeUsageState::Off},
      {R"({"command": "x"})", R"({})", ClaudeCodeUsageState::Off},
      {R"({"command": "x"})", R"({"statusLine": {"type": "static", "command": "x"}})", ClaudeCodeUsageState::Off},
      {R"({"command": 7})", R"({"statusLine": {"type": "static"}})", ClaudeCodeUsageState::On},
      {R"({})", R"({})", ClaudeCodeUsageState::On},
      {R"({})", R"({"statusLine": {"type": "command", "command": "x"}})", ClaudeCodeUsageState::Off},
      {R"({"command": "x"})", R"(["not an object"])", ClaudeCodeUsageState::Off},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} with {}", c.record, c.settings));
    write(kStatusLineRecordFileName, c.record);
    write(kSettingsFileName, c.settings);
    EXPECT_EQ(claude_code_usage_state(), c.state);
  }
  fs::remove(record_path());
  EXPECT_EQ(claude_code_usage_state(), ClaudeCodeUsageState::Off);
}

TEST_F(ClaudeCodeUsageTest, ARecordWithoutACommandPutsItsReplacedValueBack) {
  // Neither this record nor the static status line has a command, so the two agree and turning off
  // goes on to restore "replaced".
  write(kStatusLineRecordFileName, R"({"replaced": {"type": "command", "command": "mine"}})");
  write(kSettingsFileName, R"({"statusLine": {"type": "static"}, "theme": "dark"})");
  ASSERT_EQ(claude_code_usage_state(), ClaudeCodeUsageState::On);
  ASSERT_TRUE(claude_code_usage_off());
  EXPECT_EQ(read(kSettingsFileName), R"({
  "statusLine": {
    "type": "command",
    "command": "mine"
  },
  "theme": "dark"
}
)");
}

TEST_F(ClaudeCodeUsageTest, RemovingTheStatusLineMovesTheLastKeyIntoItsPlace) {
  write(kSettingsFileName, R"({"a": 1})");
  ASSERT_TRUE(turn_on());
  // Claude Code adds keys after turning on.
  auto settings = read(kSettingsFileName);
  // The last "}" closes the whole object, so the new keys land after "statusLine". The comma
  // starts a line of its own, which JSON allows.
  settings.replace(settings.rfind('}'), 1, ",\n  \"c\": 3,\n  \"d\": 4\n}");
  write(kSettingsFileName, settings);
  ASSERT_EQ(claude_code_usage_state(), ClaudeCodeUsageState::On);

  ASSERT_TRUE(claude_code_usage_off());
  // Before the removal the order is a, statusLine, c, d. The last key, d, moves into the gap,
  // which gives a, d, c.
  EXPECT_EQ(read(kSettingsFileName), "{\n  \"a\": 1,\n  \"d\": 4,\n  \"c\": 3\n}\n");
}

TEST_F(ClaudeCodeUsageTest, WithoutTheFolderNothingIsInstalledOrOn) {
  // An existing file in the folder's place has to count the same as a missing folder.
  const std::filesystem::path not_folder = dir / "file";
  brivane_platform::testing::write_text_file(not_folder, "");
  for (const auto& path : {dir / "missing", not_folder}) {
    SCOPED_TRACE(path.string());
    // Replaces the fixture's value for one pass of the loop.
    brivane_platform::testing::ScopedEnv elsewhere("CLAUDE_CONFIG_DIR", path.string());
    EXPECT_EQ(claude_code_usage_state(), ClaudeCodeUsageState::NotInstalled);
    EXPECT_EQ(turn_on().error(), CoreError::domain(DomainErrorCode::ClaudeCodeNotInstalled, 0));
    logs->clear();
    // Turning off succeeds where turning on fails, since without a folder there is nothing to
    // undo.
    EXPECT_TRUE(claude_code_usage_off());
    EXPECT_TRUE(logs->has(Level::Debug, "Claude Code usage: Claude Code is not installed, so nothing is on"));
  }
}

TEST_F(ClaudeCodeUsageTest, FailuresToReadOrBuildStopTurningOnBeforeAnythingIsWritten) {
  // Cut off after the colon: the file can be read but not parsed, which gives the domain error and
  // not the storage error of the next case.
  write(kSettingsFileName, "{\"statusLine\": ");
  EXPECT_EQ(turn_on().error(), CoreError::domain(DomainErrorCode::ClaudeCodeSettingsInvalid, 0));

  fs::remove(settings_path());
  fs::create_directory(settings_path());
  EXPECT_EQ(turn_on().error(),
            CoreError::storage("Claude Code's settings cannot be read: Is a directory (os error 21)"));
  // The folder is empty, so a plain remove is enough; the last case then starts with no settings
  // file.
  fs::remove(settings_path());

  // The space in the path makes building the command fail, at a point where reading the missing
  // settings has already succeeded.
  const auto spaced =
      claude_code_usage_on("/opt/BRIVANE Companion/brivane_companion", kRecorderArguments, kPassOnArguments);
  EXPECT_EQ(spaced.error(),
            CoreError::invalid_request("the recorder's path cannot be written for the shells Claude Code uses"));
  EXPECT_FALSE(exists(kSettingsFileName));
  EXPECT_FALSE(exists(kStatusLineRecordFileName));
}

TEST_F(ClaudeCodeUsageTest, TurningOffReportsAFileThatCannotBeRemoved) {
  ASSERT_TRUE(turn_on());
  // Makes the usage file's name a folder with something in it, which a plain remove refuses.
  write("brivane-companion-usage.json/inside", "");
  EXPECT_EQ(claude_code_usage_off().error(),
            CoreError::storage("brivane-companion-usage.json cannot be removed: Directory not empty (os error 39)"));
  // The record is removed before the usage file, so the feature is off although the call reports
  // an error.
  EXPECT_FALSE(exists(kStatusLineRecordFileName));
}

TEST_F(ClaudeCodeUsageTest, TurnsAtTheSameTimeEndWithTheUsersSettings) {
  write(kSettingsFileName, kOwnersSettings);
  std::vector<std::thread> turners;
  // Four threads take 25 turns each. Even-numbered threads begin by turning on and odd ones by
  // turning off, so opposite turns meet.
  for (int t = 0; t < 4; ++t) {
    turners.emplace_back([t] {
      for (int i = 0; i < 25; ++i) {
        // Either call may find its work done already, by this thread or another, and has to
        // succeed all the same.
        const auto result = (i + t) % 2 == 0 ? turn_on() : claude_code_usage_off();
        EXPECT_TRUE(result) << result.error().to_string();
      }
    });
  }
  for (auto& turner : turners) turner.join();
  // Which turn came last depends on the scheduler, so one more turn off brings a known end state.
  ASSERT_TRUE(claude_code_usage_off());
  // A lost update or a recorder wrapped twice during the 100 turns would leave other bytes here.
  EXPECT_EQ(read(kSettingsFileName), kOwnersSettings);
  EXPECT_EQ(claude_code_usage_state(), ClaudeCodeUsageState::Off);
}

}  // namespace
}  // namespace brivane_core::companion::claude_code

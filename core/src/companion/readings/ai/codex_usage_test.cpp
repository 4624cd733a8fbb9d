#include "core/src/companion/readings/ai/codex_usage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/log-file/src/capturing_logger.h"
#include "core/src/companion/readings/ai/codex_test_lines.h"
#include "core/src/companion/readings/records_json.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"
#include "platform/testing/text_files.h"

namespace brivane_core::companion::readings::ai {
namespace {

namespace fs = std::filesystem;
using brivane_log::Level;
using brivane_platform::testing::ScopedEnv;
using brivane_platform::testing::set_modified;

constexpr std::string_view kNotReadLately = "Companion: Codex wrote to a session log not read lately";

class CodexUsageTest : public ::testing::Test {
 protected:
  // Writes a log `name` ("2025/01/02/a.jsonl") below "sessions", last written at `seconds`.
  fs::path write_log(std::string_view name, const std::string& lines, std::int64_t seconds) {
    auto path = sessions / name;
    brivane_platform::testing::write_text_file(path, lines);
    set_modified(path, seconds);
    return path;
  }
  void append_log(const fs::path& path, const std::string& lines, std::int64_t seconds) {
    brivane_platform::testing::append_text_file(path, lines);
    set_modified(path, seconds);
  }
  // The latest primary window's percentage; none for no event.
  std::optional<double> read_used() {
    auto usage = read_codex_usage(state);
    EXPECT_TRUE(usage) << usage.error();
    if (!usage || !*usage) return std::nullopt;
    return (*usage)->windows.front().used_percent;
  }

  brivane_platform::testing::TempDir dir;
  ScopedEnv codex_home{"CODEX_HOME", (dir / "codex").string()};
  const fs::path sessions = dir / "codex" / "sessions";
  CodexLogState state;
  brivane_log::ScopedLogCapture logs;
};

TEST_F(CodexUsageTest, WithoutLogsThereIsNoUsageAndNoScan) {
  EXPECT_EQ(read_used(), std::nullopt);
  fs::create_directories(sessions / "2025" / "01" / "02");
  brivane_platform::testing::write_text_file(sessions / "2025" / "01" / "02" / "notes.txt", codex_event_line(10));
  brivane_platform::testing::write_text_file(sessions / "2025" / "01" / "02" / "a.JSONL", codex_event_line(10));
  brivane_platform::testing::write_text_file(sessions / "2025" / "01" / "top.jsonl", codex_event_line(10));
  EXPECT_EQ(read_used(), std::nullopt);
  EXPECT_FALSE(state.scanned);
  EXPECT_TRUE(state.offsets.empty());
}

TEST_F(CodexUsageTest, TheFirstScanStopsAtTheNewestLogWithAnEvent) {
  const auto newest = write_log("2025/01/03/c.jsonl", std::string(kCodexOtherLine), 30);
  const auto second =
      write_log("2025/01/02/b.jsonl", codex_event_line(10) + codex_event_line(20, "2020-01-01T00:00:00Z"), 20);
  // Opening this "log" would fail the read: it is a folder.
  fs::create_directories(sessions / "2025/01/01/a.jsonl");
  set_modified(sessions / "2025/01/01/a.jsonl", 10);

  EXPECT_EQ(read_used(), 20.0);
  EXPECT_TRUE(state.scanned);
  EXPECT_EQ(state.newest_written, fs::last_write_time(newest).time_since_epoch().count());
  EXPECT_EQ(state.offsets.size(), 2u);
  EXPECT_EQ(state.offsets.at(newest).offset, fs::file_size(newest));
  EXPECT_EQ(state.offsets.at(second).offset, fs::file_size(second));
}

TEST_F(CodexUsageTest, TheNewestLogByModificationTimeWins) {
  // Listed names and times disagree on purpose: only the time counts.
  write_log("2025/01/01/z-old.jsonl", codex_event_line(10, "2025-01-02T00:00:00Z"), 20);
  const auto newer = write_log("2025/01/09/a-new.jsonl", codex_event_line(90, "2025-01-01T00:00:00Z"), 40);
  EXPECT_EQ(read_used(), 90.0);

  state = CodexLogState{};
  set_modified(newer, 10);
  EXPECT_EQ(read_used(), 10.0);
}

TEST_F(CodexUsageTest, LaterReadsFollowTheLogsWrittenSinceAndKeepTheLatestEvent) {
  const auto active = write_log("2025/01/02/a.jsonl", codex_event_line(10, "2025-01-02T10:00:00Z"), 20);
  const auto older = write_log("2025/01/01/b.jsonl", codex_event_line(5, "2025-01-01T10:00:00Z"), 10);
  EXPECT_EQ(read_used(), 10.0);
  EXPECT_FALSE(state.offsets.contains(older));

  // Codex adds to the log in use.
  append_log(active, codex_event_line(11, "2025-01-02T11:00:00Z"), 21);
  EXPECT_EQ(read_used(), 11.0);
  EXPECT_FALSE(logs->has_message(kNotReadLately));

  // An older log written again, with an earlier event: read from its start, the latest stays.
  append_log(older, codex_event_line(6, "2025-01-01T11:00:00Z"), 21);
  EXPECT_EQ(read_used(), 11.0);
  EXPECT_TRUE(logs->has(Level::Debug, kNotReadLately));
  EXPECT_EQ(state.offsets.at(older).offset, fs::file_size(older));

  // An event of the same time replaces the latest; a new log is read from its start.
  write_log("2025/01/03/c.jsonl", codex_event_line(12, "2025-01-02T11:00:00Z"), 30);
  EXPECT_EQ(read_used(), 12.0);

  // Once a log is gone, so is its offset; an event once found is still reported.
  fs::remove(active);
  EXPECT_EQ(read_used(), 12.0);
  EXPECT_FALSE(state.offsets.contains(active));
}

TEST_F(CodexUsageTest, LogsOlderThanTheNewestAreNotOpenedAgain) {
  write_log("2025/01/02/a.jsonl", codex_event_line(10), 20);
  EXPECT_EQ(read_used(), 10.0);
  // Older than the newest log, with an event later than the latest: read, it would win.
  write_log("2025/01/01/stale.jsonl", codex_event_line(50, "2025-01-03T00:00:00Z"), 5);
  EXPECT_EQ(read_used(), 10.0);
}

TEST_F(CodexUsageTest, AFailedFirstScanIsDoneAgainFromTheStart) {
  write_log("2025/01/02/a.jsonl", codex_event_line(10), 20);
  // A regular file that opens but whose reading fails whoever reads it (its first page is
  // never mapped), newer than the log.
  const auto broken = sessions / "2025/01/03/broken.jsonl";
  fs::create_directories(broken.parent_path());
  fs::create_symlink("/proc/self/mem", broken);
  EXPECT_EQ(read_codex_usage(state).error(), "a Codex log cannot be read: Input/output error (os error 5)");
  EXPECT_FALSE(state.scanned);

  fs::remove(sessions / "2025/01/03/broken.jsonl");
  EXPECT_EQ(read_used(), 10.0);
  EXPECT_TRUE(state.scanned);
}

TEST_F(CodexUsageTest, EntriesThatAreNoLogFilesArePassedOver) {
  write_log("2025/01/02/a.jsonl", codex_event_line(10), 20);
  // Newer than the log, each would have failed or stopped the read: a folder reads as an
  // error, a FIFO blocks the open for good, a device never ends.
  fs::create_directories(sessions / "2025/01/03/folder.jsonl");
  set_modified(sessions / "2025/01/03/folder.jsonl", 30);
  ASSERT_EQ(::mkfifo((sessions / "2025/01/03/fifo.jsonl").c_str(), 0600), 0);
  set_modified(sessions / "2025/01/03/fifo.jsonl", 40);
  fs::create_symlink("/dev/zero", sessions / "2025/01/03/zero.jsonl");
  EXPECT_EQ(read_used(), 10.0);
  EXPECT_EQ(state.offsets.size(), 1u);
  EXPECT_EQ(read_used(), 10.0);
}

TEST_F(CodexUsageTest, ASessionsFolderThatCannotBeListedFailsTheRead) {
  brivane_platform::testing::write_text_file(sessions, "not a folder");
  EXPECT_EQ(read_codex_usage(state).error(), "Codex's logs cannot be listed: Not a directory (os error 20)");
}

TEST_F(CodexUsageTest, ADayThatCannotBeListedFailsTheRead) {
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser lists folders whatever their permissions";
  const auto day = sessions / "2025/01/02";
  fs::create_directories(day);
  fs::permissions(day, fs::perms::none);
  const auto usage = read_codex_usage(state);
  fs::permissions(day, fs::perms::owner_all);
  EXPECT_EQ(usage.error(), "a day of Codex's logs cannot be listed: Permission denied (os error 13)");
}

TEST_F(CodexUsageTest, TheUsageWritesAsItsReading) {
  const AiCodexUsage usage{"pro", {{300, 12.5, 1'767'300'000'000}}, std::nullopt, 7};
  EXPECT_EQ(json::to_text(usage),
            R"({"plan":"pro","windows":[{"minutes":300,"used_percent":12.5,"resets_at":1767300000000}],)"
            R"("credits":null,"reported_at":7})");
  const AiCodexUsage with_credits{std::nullopt, {}, AiCodexUsageCredits{std::nullopt, true}, 0};
  EXPECT_EQ(json::to_text(with_credits),
            R"({"plan":null,"windows":[],"credits":{"balance":null,"unlimited":true},"reported_at":0})");
}

TEST(CodexSessionsDirTest, ComesFromCodexHomeOrTheHomeFolder) {
  brivane_platform::testing::TempDir home;
  ScopedEnv home_variable("HOME", home.path().string());
  {
    ScopedEnv codex_home("CODEX_HOME", "/srv/codex");
    EXPECT_EQ(codex_sessions_dir(), fs::path("/srv/codex/sessions"));
  }
  ScopedEnv codex_home("CODEX_HOME", "");
  EXPECT_EQ(codex_sessions_dir(), home.path() / ".codex" / "sessions");
}

}  // namespace
}  // namespace brivane_core::companion::readings::ai

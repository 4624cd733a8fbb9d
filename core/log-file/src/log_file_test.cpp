/*
 * Checks the log file writer against real files in temporary folders: line text, permissions,
 * rotation, recovery from failures, two writers on one path and many threads on one writer. A
 * fixed clock makes the text of a line predictable, so a test can build the expected content with
 * the writer's own formatter and compare whole files. Where the rotation bound matters to the
 * byte, it is derived from the length of a formatted line.
 */
#include "core/log-file/src/log_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "core/log-file/src/log_line.h"
#include "platform/testing/temp_dir.h"

namespace brivane_log {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;
using brivane_platform::testing::TempDir;

// 89900 microseconds are 89.9 milliseconds, so a stamp that rounded would end in .090 instead of
// .089.
const system_clock::time_point kTime = sys_days{2025y / 3 / 4} + 5h + 6min + 7s + 89900us;
system_clock::time_point fixed_clock() { return kTime; }

std::string line(Level level, std::string_view target, std::string_view message) {
  return format_log_line(kTime, level, target, message);
}

// A file that cannot be opened reads as an empty string, so an empty result does not prove that
// the file exists.
std::string contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void put(const std::filesystem::path& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }

TEST(LogFileTest, WritesOneLinePerRecord) {
  TempDir dir;
  LogFile log(dir / "companion.log", 1 << 20, fixed_clock);
  EXPECT_EQ(log.old_path(), dir / "companion.log.old");
  EXPECT_FALSE(std::filesystem::exists(log.path())) << "building the writer touches no file";

  log.write_record(Level::Warn, "brivane_core::page", "first");
  // The line feed inside the message is kept, so this one record takes up two lines of the file.
  log.log(Record{Level::Debug, "brivane_core::page", "two\nlines"});
  log.flush();
  EXPECT_EQ(contents(log.path()),
            "2025-03-04T05:06:07.089Z WARN  brivane_core::page: first\n"
            "2025-03-04T05:06:07.089Z DEBUG brivane_core::page: two\nlines\n");
}

TEST(LogFileTest, AFileItMakesIsTheOwnersAloneWhateverTheUmask) {
  TempDir dir;
  // 0277 takes the owner's write bit from a newly created file, and 0000 takes nothing away, so
  // neither a strict nor a loose umask may show in the final permissions.
  for (const mode_t mask : {0000, 0022, 0277}) {
    SCOPED_TRACE(mask);
    // The mask is printed in decimal, giving companion-0.log, companion-18.log and
    // companion-191.log. Each pass needs its own name because only a newly made file is affected
    // by the umask.
    const auto path = dir / ("companion-" + std::to_string(mask) + ".log");
    LogFile log(path, 1 << 20, fixed_clock);
    // The file is made by the first write, not by the constructor, so the umask has to be in force
    // here. It belongs to the whole process and is put back straight after.
    const mode_t earlier = ::umask(mask);
    log.write_record(Level::Info, "brivane_core::page", "first");
    log.flush();
    ::umask(earlier);
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::mask,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(contents(path), line(Level::Info, "brivane_core::page", "first"));
  }
}

// The suffix is added after an existing extension instead of replacing it, and a name without an
// extension works too. These system paths are never touched, since building a writer opens
// nothing.
TEST(LogFileTest, OldPathAppendsToTheWholeName) {
  EXPECT_EQ(LogFile("/var/log/sensors.log", 1).old_path(), std::filesystem::path("/var/log/sensors.log.old"));
  EXPECT_EQ(LogFile("/var/log/setup", 1).old_path(), std::filesystem::path("/var/log/setup.old"));
}

TEST(LogFileTest, RotatesOnlyAFileLongerThanItsMaximum) {
  const std::string first = line(Level::Info, "brivane", "first");
  const std::string second = line(Level::Info, "brivane", "second");
  for (const bool one_byte_over : {false, true}) {
    SCOPED_TRACE(one_byte_over ? "one byte over" : "exactly at the maximum");
    TempDir dir;
    // After the first line the file holds exactly first.size() bytes.
    LogFile log(dir / "a.log", one_byte_over ? first.size() - 1 : first.size(), fixed_clock);
    log.write_record(Level::Info, "brivane", "first");
    // The size is checked before this line is written. A file of first.size() bytes is not longer
    // than an equal bound and stays; with the bound one byte lower it is moved aside first.
    log.write_record(Level::Info, "brivane", "second");
    if (one_byte_over) {
      EXPECT_EQ(contents(log.old_path()), first);
      EXPECT_EQ(contents(log.path()), second);
    } else {
      EXPECT_FALSE(std::filesystem::exists(log.old_path()));
      EXPECT_EQ(contents(log.path()), first + second);
    }
  }
}

TEST(LogFileTest, AnOversizedFileTakesTheFirstLineAndRotatesOnTheSecond) {
  TempDir dir;
  const std::string large(300, 'x');
  put(dir / "companion.log", large);
  put(dir / "companion.log.old", "an older generation\n");
  LogFile log(dir / "companion.log", 100, fixed_clock);

  // The writer holds no file yet, so no size is checked: the 300 bytes already there get one more
  // line in spite of the bound of 100.
  log.write_record(Level::Info, "brivane", "after start");
  EXPECT_EQ(contents(log.path()), large + line(Level::Info, "brivane", "after start"));
  EXPECT_EQ(contents(log.old_path()), "an older generation\n");

  // Now the file is held and over 100 bytes, so it is renamed over the older generation, whose
  // text is gone afterwards.
  log.write_record(Level::Info, "brivane", "next");
  EXPECT_EQ(contents(log.old_path()), large + line(Level::Info, "brivane", "after start"));
  EXPECT_EQ(contents(log.path()), line(Level::Info, "brivane", "next"));
}

TEST(LogFileTest, MissingFolderDropsLinesUntilItAppears) {
  TempDir dir;
  LogFile log(dir / "logs" / "companion.log", 1 << 20, fixed_clock);
  // The open fails and the writer does not create the folder, so the record disappears without an
  // error.
  log.write_record(Level::Error, "brivane", "lost");
  EXPECT_FALSE(std::filesystem::exists(dir / "logs"));

  std::filesystem::create_directory(dir / "logs");
  // With no file held, each call tries the open again. The earlier line was not queued, so only
  // this one appears.
  log.write_record(Level::Error, "brivane", "kept");
  EXPECT_EQ(contents(log.path()), line(Level::Error, "brivane", "kept"));
}

TEST(LogFileTest, AFailedRotationKeepsAppendingAndTriesAgain) {
  TempDir dir;
  // A non-empty folder under the old name makes every rename fail.
  std::filesystem::create_directories(dir / "a.log.old" / "blocker");
  // One line is already longer than 10 bytes, so each write after the first closes the file, fails
  // to rename it and reopens the same file for appending.
  LogFile log(dir / "a.log", 10, fixed_clock);
  log.write_record(Level::Info, "brivane", "one");
  log.write_record(Level::Info, "brivane", "two");
  log.write_record(Level::Info, "brivane", "three");
  const std::string three_lines =
      line(Level::Info, "brivane", "one") + line(Level::Info, "brivane", "two") + line(Level::Info, "brivane", "three");
  EXPECT_EQ(contents(log.path()), three_lines);

  std::filesystem::remove_all(dir / "a.log.old");
  // With the obstacle gone, the pending rotation succeeds and moves all three lines aside
  // together.
  log.write_record(Level::Info, "brivane", "four");
  EXPECT_EQ(contents(log.old_path()), three_lines);
  EXPECT_EQ(contents(log.path()), line(Level::Info, "brivane", "four"));
}

// Two processes write the companion's log at times (the status-line recorder beside the tray
// program). The second writer to find the file oversized must not move the fresh file that
// the first one started over the older generation.
TEST(LogFileTest, AWriterWhoseFileWasMovedAsideFollowsThePath) {
  TempDir dir;
  // The messages here are all two characters long, so one line sits exactly at the bound and two
  // lines exceed it.
  const std::size_t one_line = line(Level::Info, "brivane", "a1").size();
  LogFile tray(dir / "companion.log", one_line, fixed_clock);
  LogFile recorder(dir / "companion.log", one_line, fixed_clock);

  tray.write_record(Level::Info, "brivane", "a1");
  // The recorder opens the file only now and appends to it, which brings it to two lines, both
  // writers holding the same file.
  recorder.write_record(Level::Info, "brivane", "b1");
  tray.write_record(Level::Info, "brivane", "a2");      // rotates
  recorder.write_record(Level::Info, "brivane", "b2");  // its file is the ".old" one now

  // Had the recorder renamed as well, the old file would hold only a2, and a1 and b1 would be
  // lost.
  EXPECT_EQ(contents(tray.old_path()), line(Level::Info, "brivane", "a1") + line(Level::Info, "brivane", "b1"));
  EXPECT_EQ(contents(tray.path()), line(Level::Info, "brivane", "a2") + line(Level::Info, "brivane", "b2"));

  // Both now hold the new file, and the next rotation is again done once.
  tray.write_record(Level::Info, "brivane", "a3");
  // The recorder again holds a file of two lines that the tray writer has just moved, so it
  // reopens the path without renaming.
  recorder.write_record(Level::Info, "brivane", "b3");
  EXPECT_EQ(contents(tray.old_path()), line(Level::Info, "brivane", "a2") + line(Level::Info, "brivane", "b2"));
  EXPECT_EQ(contents(tray.path()), line(Level::Info, "brivane", "a3") + line(Level::Info, "brivane", "b3"));
}

TEST(LogFileTest, AWriterWhoseFileWasDeletedStartsANewOne) {
  TempDir dir;
  LogFile log(dir / "a.log", 1, fixed_clock);
  log.write_record(Level::Info, "brivane", "one");
  std::filesystem::remove(dir / "a.log");
  // The deleted file is still open and over the bound of 1, so the writer lets go of it. Nothing
  // is left at the path to move aside, and the reopen makes a new file.
  log.write_record(Level::Info, "brivane", "two");
  EXPECT_EQ(contents(log.path()), line(Level::Info, "brivane", "two"));
  EXPECT_FALSE(std::filesystem::exists(log.old_path()));
}

TEST(LogFileTest, ConcurrentLinesNeverInterleaveAndARotationLosesNone) {
  constexpr int kThreads = 8;
  constexpr int kLines = 250;
  const auto message = [](int thread, int index) {
    // The index padded to three digits and the fill of 60 x's make all messages equally long, so
    // the total size can be computed from a single line.
    return fmt::format("thread {} line {:03} {:x>60}", thread, index, "");
  };
  const std::size_t line_size = line(Level::Info, "brivane::test", message(0, 0)).size();
  const std::size_t total = line_size * kThreads * kLines;

  TempDir dir;
  // Half the total: exactly one rotation happens while the threads write.
  LogFile log(dir / "a.log", total / 2, fixed_clock);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) log.write_record(Level::Info, "brivane::test", message(t, i));
    });
  }
  for (auto& thread : threads) thread.join();

  std::set<std::string> expected;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kLines; ++i) expected.insert(line(Level::Info, "brivane::test", message(t, i)));
  }
  // A multiset keeps duplicates, so a line written twice would show. It sorts like the expected
  // set, which lets the two be compared element by element.
  std::multiset<std::string> found;
  for (const auto& path : {log.old_path(), log.path()}) {
    std::istringstream text(contents(path));
    // An interleaved write would produce a piece of text that is not among the expected lines.
    for (std::string each; std::getline(text, each);) found.insert(each + "\n");
  }
  EXPECT_GT(std::filesystem::file_size(log.old_path()), total / 2);
  EXPECT_EQ(found.size(), expected.size());
  EXPECT_TRUE(std::equal(found.begin(), found.end(), expected.begin(), expected.end()));
}

TEST(LogFileTest, ServesAsTheFacadesLoggerBehindTheCompanionFilter) {
  TempDir dir;
  auto file = std::make_shared<LogFile>(dir / "companion.log", 1 << 20, fixed_clock);
  set_logger(std::make_shared<CompanionFilter>(file));
  // Debug lets the "hyper" debug record past the facade, so the filter has to stop it; the trace
  // record has an own target and is stopped by the level alone.
  set_max_level(Level::Debug);
  info("brivane_companion::app", "Companion: started {}", 1);
  debug("hyper", "dropped");
  warn("hyper", "kept {}", "too");
  trace("brivane_core::page", "over the maximum level");
  // Logger and level are shared by the whole process, so they are reset for the tests that follow.
  set_logger(nullptr);
  set_logging_off();
  EXPECT_EQ(contents(file->path()), line(Level::Info, "brivane_companion::app", "Companion: started 1") +
                                        line(Level::Warn, "hyper", "kept too"));
}

}  // namespace
}  // namespace brivane_log

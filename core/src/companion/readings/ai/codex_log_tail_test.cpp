/*
 * Runs read_codex_log_tail on real files in a temporary folder and checks the event it returns,
 * the CodexLogPosition it leaves and the debug records it logs. The fixture keeps one position for
 * the whole test, so a second read_used() goes on where the first stopped, as it would for a
 * caller following a growing log. Tests append to the log between reads, so the order of writes
 * and reads is part of what they check.
 */
#include "core/src/companion/readings/ai/codex_log_tail.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/log-file/src/capturing_logger.h"
#include "core/src/companion/readings/ai/codex_test_lines.h"
#include "platform/testing/temp_dir.h"
#include "platform/testing/text_files.h"

namespace brivane_core::companion::readings::ai {
namespace {

using brivane_log::Level;
using brivane_platform::testing::append_text_file;
using brivane_platform::testing::write_text_file;

class CodexLogTailTest : public ::testing::Test {
 protected:
  // The primary window's percentage of what the read found; none for no event.
  std::optional<double> read_used() {
    auto event = read_codex_log_tail(log, position);
    // gtest evaluates the streamed message only when the check fails, so error() is not called on
    // a result that holds a value. ASSERT cannot be used in a function that returns a value, hence
    // the test for failure on the next line.
    EXPECT_TRUE(event) << event.error();
    if (!event || !*event || (*event)->windows.empty()) return std::nullopt;
    return (*event)->windows.front().used_percent;
  }
  std::uint64_t size() const { return std::filesystem::file_size(log); }

  // Must stay above `log`: members are initialised in the order declared, and `log` takes its path
  // from this folder.
  brivane_platform::testing::TempDir dir;
  const std::filesystem::path log = dir / "rollout.jsonl";
  CodexLogPosition position;
  brivane_log::ScopedLogCapture logs;
};

TEST_F(CodexLogTailTest, AnUnfinishedLastLineIsReadOnceItsLineFeedComes) {
  const auto first = codex_event_line(10);
  const auto second = codex_event_line(20);
  // Leaves out only the final line feed, so the second event is whole JSON but not yet a whole
  // line.
  write_text_file(log, std::string(kCodexOtherLine) + first + second.substr(0, second.size() - 1));
  EXPECT_EQ(read_used(), 10.0);
  EXPECT_EQ(position.offset, kCodexOtherLine.size() + first.size());

  // The unfinished line is read again and dropped again while the offset stays at its start, which
  // is why a lone line feed is enough to deliver it afterwards.
  EXPECT_EQ(read_used(), std::nullopt);
  append_text_file(log, "\n");
  EXPECT_EQ(read_used(), 20.0);
  EXPECT_EQ(position.offset, size());
}

TEST_F(CodexLogTailTest, TheLastEventReadWinsWhateverItsTime) {
  write_text_file(log, codex_event_line(10, "2025-01-02T03:04:05Z") + codex_event_line(20, "2024-01-01T00:00:00Z") +
                           std::string(kCodexOtherLine));
  // The tail reader goes by place in the file; reported times are compared only in
  // read_codex_usage.
  EXPECT_EQ(read_used(), 20.0);
}

TEST_F(CodexLogTailTest, ALogCutShorterThanItsOffsetIsReadFromTheStart) {
  write_text_file(log, codex_event_line(10));
  // Both fields are stale on purpose: if the reset cleared the offset but kept in_long_line, the
  // only line would be skipped and no event found.
  position = {size() + 100, true};
  EXPECT_EQ(read_used(), 10.0);
  EXPECT_EQ(position, (CodexLogPosition{size(), false}));
}

TEST_F(CodexLogTailTest, ACandidateThatDoesNotReadIsLoggedAndPassedOver) {
  write_text_file(log, R"({"type":"token_count","rate_limits":{ broken)"
                       "\n" +
                           codex_event_line(30));
  EXPECT_EQ(read_used(), 30.0);
  // The broken line holds both texts that may_be_codex_usage_event looks for, so it reaches the
  // parser; column 39 is the "b" of "broken", counted from 1.
  EXPECT_TRUE(logs->has(Level::Debug,
                        "Companion: a Codex usage event does not read: key must be a string at line 1 column 39"));
}

TEST_F(CodexLogTailTest, LinesLongerThanTheLimitArePassedOverAndNotReadAgain) {
  // A usage event padded to exactly the limit is still read; one byte more and it is not.
  auto at_limit = codex_event_line(10);
  // Puts the spaces before the last "}" and the line feed, where JSON allows white space, so the
  // line grows to exactly 1048576 bytes and still parses.
  at_limit.insert(at_limit.size() - 2, kMaxCodexLineBytes - at_limit.size(), ' ');
  ASSERT_EQ(at_limit.size(), kMaxCodexLineBytes);
  auto over = codex_event_line(20);
  over.insert(over.size() - 2, kMaxCodexLineBytes + 1 - over.size(), ' ');
  write_text_file(log, at_limit + over);
  EXPECT_EQ(read_used(), 10.0);
  // The skipped line counts as taken too, otherwise each read would go through it again.
  EXPECT_EQ(position.offset, size());
  EXPECT_TRUE(logs->has(Level::Debug, "Companion: a Codex log line longer than 1048576 bytes is passed over"));
}

TEST_F(CodexLogTailTest, ALongLineThatHasNoEndYetIsPassedOverAsItGrows) {
  // No line feed, so the read reaches the end of the log while still inside the line.
  const std::string start(kMaxCodexLineBytes + 5000, 'x');
  write_text_file(log, codex_event_line(10) + start);
  EXPECT_EQ(read_used(), 10.0);
  EXPECT_EQ(position, (CodexLogPosition{size(), true}));
  EXPECT_EQ(logs->records().size(), 1u);

  // More of the line, with the usage tokens in it: still passed over, and not logged again.
  append_text_file(log, R"("token_count" "rate_limits":{)");
  // The stored in_long_line makes the new splitter start in skipping mode, so it neither looks at
  // these bytes nor reaches the place that logs.
  EXPECT_EQ(read_used(), std::nullopt);
  EXPECT_EQ(position, (CodexLogPosition{size(), true}));
  EXPECT_EQ(logs->records().size(), 1u);

  // The line feed ends the skipping in the middle of the appended text, and the event behind it is
  // read as an ordinary line.
  append_text_file(log, "} end of the long line\n" + codex_event_line(40));
  EXPECT_EQ(read_used(), 40.0);
  EXPECT_EQ(position, (CodexLogPosition{size(), false}));
}

TEST_F(CodexLogTailTest, FailuresNameWhatCouldNotBeDone) {
  EXPECT_EQ(read_codex_log_tail(dir / "missing.jsonl", position).error(),
            "a Codex log cannot be opened: No such file or directory (os error 2)");
  // A folder is no log: it is passed over (see below), not read.
  auto folder = read_codex_log_tail(dir.path(), position);
  ASSERT_TRUE(folder) << folder.error();
  // Success without an event, unlike the missing file above, which is a failure.
  EXPECT_FALSE(folder->has_value());
}

}  // namespace
}  // namespace brivane_core::companion::readings::ai

namespace brivane_core::companion::readings::ai {
namespace {

TEST_F(CodexLogTailTest, OneReadTakesAtMostItsShareAndTheNextGoesOn) {
  // More lines than one read takes, the event at the very end.
  std::string filler;
  while (filler.size() <= kMaxCodexReadBytes + 10000) filler += std::string(kCodexOtherLine);
  write_text_file(log, filler + codex_event_line(33));

  // The 4 MiB limit is used up before the event, and may cut a line in two; the offset then stays
  // at that line's start, so the next read gets it whole.
  EXPECT_EQ(read_used(), std::nullopt);
  EXPECT_GT(position.offset, 0u);
  EXPECT_LE(position.offset, kMaxCodexReadBytes);
  EXPECT_EQ(read_used(), 33.0);
  EXPECT_EQ(position.offset, size());
}

TEST_F(CodexLogTailTest, WhatIsNoRegularFileIsPassedOverWithoutWaitingOrReadingForever) {
  // Before: the FIFO blocked the open for good and the device was read without end.
  const auto fifo = dir / "fifo.jsonl";
  // Nobody opens the writing end, so a plain blocking open for reading would wait here.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto zero = dir / "zero.jsonl";
  // Endless zero bytes without a line feed, reached through a link to show that the link's target
  // decides.
  std::filesystem::create_symlink("/dev/zero", zero);
  for (const auto& path : {fifo, zero}) {
    SCOPED_TRACE(path.filename().string());
    CodexLogPosition at;
    auto event = read_codex_log_tail(path, at);
    ASSERT_TRUE(event) << event.error();
    EXPECT_FALSE(event->has_value());
    // The return comes before the position is used, so it stays at its initial value.
    EXPECT_EQ(at, CodexLogPosition{});
  }
  EXPECT_TRUE(logs->has(Level::Debug, "Companion: a Codex log that is no regular file is passed over"));
}

}  // namespace
}  // namespace brivane_core::companion::readings::ai

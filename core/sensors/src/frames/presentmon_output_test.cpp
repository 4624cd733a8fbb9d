/*
 * Checks the header search and the row parser directly, then runs both stream readers over pipes
 * made from strings. The pipe hands out its bytes in pieces of a chosen size, so lines are cut at
 * different places, and its end makes the readers return on the test's own thread. Results are
 * seen through the rates of a FrameTable and the captured log.
 */
#include "core/sensors/src/frames/presentmon_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "core/log-file/src/capturing_logger.h"
#include "core/sensors/src/frames/frame_counter.h"

namespace brivane_sensors::frames {
namespace {

namespace sensors = brivane_core::sensors;
using brivane_log::ScopedLogCapture;

// A pipe that gives its bytes in pieces of a fixed size, then its end.
class BytesPipe final : public brivane_platform::ReadPipe {
 public:
  // `piece` must be greater than zero: a read of no bytes means the end of the pipe.
  BytesPipe(std::string bytes, std::size_t piece) : bytes_(std::move(bytes)), piece_(piece) {}
  std::expected<std::size_t, brivane_platform::OsError> read(std::span<char> buffer) override {
    // Once all bytes are given the last of the three is 0, which reports the end; this pipe never
    // reports an error.
    const std::size_t n = std::min({piece_, buffer.size(), bytes_.size() - at_});
    std::memcpy(buffer.data(), bytes_.data() + at_, n);
    at_ += n;
    return n;
  }

 private:
  std::string bytes_;
  std::size_t piece_;
  std::size_t at_ = 0;
};

// The wanted columns sit at 1, 2 and 4 with others between and after them, so a reader that
// assumed neighbours would fail.
const std::string kHeader = "Application,ProcessID,SwapChainAddress,Runtime,CPUStartTimeInMs,MsBetweenPresents";

TEST(PresentMonColumns, FoundByTheirExactNamesFirstOfEach) {
  auto columns = find_columns(kHeader);
  ASSERT_TRUE(columns);
  EXPECT_EQ(columns->process_id, 1u);
  EXPECT_EQ(columns->swap_chain, 2u);
  EXPECT_EQ(columns->cpu_start, 4u);
  auto twice = find_columns("CPUStartTimeInMs,ProcessID,SwapChainAddress,ProcessID");
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->process_id, 1u);
  // The last letter differs in case only, and the next header has a space before a name; neither
  // is accepted.
  EXPECT_FALSE(find_columns("Application,ProcessID,SwapChainAddress,CPUStartTimeInMS"));
  EXPECT_FALSE(find_columns("ProcessID, SwapChainAddress,CPUStartTimeInMs"));
  EXPECT_FALSE(find_columns(""));
}

TEST(PresentMonRows, ReadAsFramesOnlyWhenAllThreeColumnsRead) {
  const Columns columns = *find_columns(kHeader);
  // A leading plus sign is allowed in the process number.
  auto frame = parse_frame("game.exe,+1234,0x0000021C,DXGI,1523.25,16.6", columns);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->process_id, 1234u);
  EXPECT_EQ(frame->row.swap_chain, "0x0000021C");
  EXPECT_EQ(frame->row.cpu_start_ms, 1523.25);
  // Process numbers that are negative, one past the largest 32-bit value or preceded by a space;
  // times that are empty, followed by a unit or not finite; and a line that stops before the time
  // column.
  for (const char* bad : {"game.exe,-1,0x1,DXGI,1.5", "game.exe,4294967296,0x1,DXGI,1.5", "game.exe,12,0x1,DXGI,",
                          "game.exe,12,0x1,DXGI,1.5ms", "game.exe,12,0x1,DXGI,nan", "game.exe,12,0x1,DXGI,inf",
                          "game.exe,12,0x1,DXGI,-inf", "game.exe,12,0x1,DXGI", "game.exe, 12,0x1,DXGI,1"}) {
    EXPECT_FALSE(parse_frame(bad, columns)) << bad;
  }
}

TEST(PresentMonOutput, RowsGoIntoTheTableAndTheRestIsCounted) {
  ScopedLogCapture log;
  // Pieces of 1 byte part a carriage return from its line feed, 7 cut inside fields, and 8192
  // bring all lines in one read.
  for (std::size_t piece : {1u, 7u, 8192u}) {
    log->clear();
    FrameTable table;
    const Instant now = Instant{} + std::chrono::hours(1);
    // Line ends are mixed, and the last line has none but must still give a frame.
    BytesPipe pipe(kHeader + "\r\n" + "a,12,0x1,DXGI,1000,1\r\n" + "a,12,0x1,DXGI,1010,1\n" + "garbage\n" +
                       "a,12,0x1,DXGI,nan,1\n" + "a,12,0x1,DXGI,1020,1",
                   piece);
    read_presentmon_output(pipe, table, [&] { return now; });
    // The rows at 1000, 1010 and 1020 ms make three frames with steps of 10 ms, so the low rate is
    // 1000 / 10. "garbage" and the nan row are the two unread lines.
    EXPECT_EQ(table.rate(12, now), sensors::Answer(sensors::Frames{3, 100})) << piece;
    EXPECT_EQ(log->lines_of(kLogTarget),
              std::vector<std::string>{"INFO Sensors: PresentMon's output ended; 2 lines did not read as frames"});
  }
}

TEST(PresentMonOutput, NoHeaderOrTheWrongColumnsEndTheReading) {
  ScopedLogCapture log;
  FrameTable table;
  BytesPipe empty("", 10);
  read_presentmon_output(empty, table, [] { return Instant{}; });
  // After the unknown header its row is drained without being parsed, so the table stays empty.
  BytesPipe wrong("ProcessID,SwapChainAddress\na,1,0x1\n", 10);
  read_presentmon_output(wrong, table, [] { return Instant{}; });
  EXPECT_EQ(
      log->lines_of(kLogTarget),
      (std::vector<std::string>{"INFO Sensors: PresentMon ended before it wrote anything",
                                "WARN Sensors: PresentMon's columns are not those read: ProcessID,SwapChainAddress"}));
  EXPECT_EQ(table.processes(), 0u);
}

TEST(PresentMonOutput, TextThatIsNotUtf8EndsIt) {
  ScopedLogCapture log;
  FrameTable table;
  BytesPipe pipe(kHeader + "\na,12,0x1,DXGI,1000,1\n\xff\xfe\na,12,0x1,DXGI,1010,1\n", 64);
  read_presentmon_output(pipe, table, [] { return Instant{}; });
  // Only the row before the bad bytes is in the table. The good row after them is not read, and
  // the bad line does not raise the unread count.
  EXPECT_EQ(table.rate(12, Instant{}), sensors::Answer(sensors::Frames{1, 1}));
  EXPECT_TRUE(log->has(brivane_log::Level::Info, "Sensors: PresentMon's output ended; 0 lines did not read as frames"));
}

TEST(PresentMonErrors, TheLast2048BytesTrimmedAndMadeText) {
  ScopedLogCapture log;
  // 5025 bytes in all, of which the last 2048 stay: 2023 times "x" and the 25 bytes after them.
  // The "x" in front keeps trimming from shortening that end.
  BytesPipe pipe(std::string(5000, 'x') + " error: access denied \xff\n\n", 100);
  read_presentmon_errors(pipe);
  auto lines = log->lines_of(kLogTarget);
  ASSERT_EQ(lines.size(), 1u);
  const std::string expected_tail = " error: access denied \xEF\xBF\xBD";
  const std::string said = lines[0].substr(std::string("INFO Sensors: PresentMon said: ").size());
  EXPECT_EQ(said.size(), 2048 - 2 - 1 + 3);  // two line feeds trimmed, the bad byte grows to three
  EXPECT_TRUE(said.ends_with(expected_tail));

  log->clear();
  // Nothing is left after trimming, so no line is logged at all.
  BytesPipe blank(" \n\t\n", 100);
  read_presentmon_errors(blank);
  EXPECT_TRUE(log->lines_of(kLogTarget).empty());
}

}  // namespace
}  // namespace brivane_sensors::frames

/*
 * Feeds hand-made rows to a FrameTable and checks the rates at the edges of its rules: the counted
 * second, the silent two seconds, the kept ten seconds, the percentile and the choice of swap
 * chain. The fixture lets every row arrive at one fixed moment, so the time given to rate() is
 * exactly the time since the newest row arrived.
 */
#include "core/sensors/src/frames/frame_table.h"

#include <gtest/gtest.h>

#include <cmath>

namespace brivane_sensors::frames {
namespace {

namespace sensors = brivane_core::sensors;
using namespace std::chrono_literals;

constexpr std::uint32_t kGame = 4242;

struct FrameTableTest : ::testing::Test {
  FrameTable table;
  Instant start = Instant{} + 1h;

  void add(double ms, std::string chain = "0x1", std::uint32_t process = kGame) {
    table.add(process, FrameRow{std::move(chain), ms}, start);
  }
  sensors::Answer rate(std::chrono::milliseconds after = 0ms, std::uint32_t process = kGame) {
    return table.rate(process, start + after);
  }
  sensors::Frames frames(std::chrono::milliseconds after = 0ms) {
    // An answer of another kind fails the test and gives empty frames, where std::get would throw.
    auto answer = rate(after);
    EXPECT_TRUE(std::holds_alternative<sensors::Frames>(answer));
    return std::holds_alternative<sensors::Frames>(answer) ? std::get<sensors::Frames>(answer) : sensors::Frames{};
  }
};

TEST_F(FrameTableTest, NothingYetIsNoFrames) {
  EXPECT_EQ(rate(), sensors::Answer(sensors::NoFrames{}));
  // A row of process 1 sets the newest time but gives the game no frames.
  add(100, "0x1", 1);
  EXPECT_EQ(rate(), sensors::Answer(sensors::NoFrames{}));
}

TEST_F(FrameTableTest, SixtyFramesInTheLastSecond) {
  // The last row is i = 119. Row 60 lies 59 * 16.7 = 985.3 ms before it and counts, row 59 lies
  // 1002 ms before it and does not.
  for (int i = 0; i < 120; ++i) add(10000 + i * 16.7);
  auto rate = frames();
  EXPECT_EQ(rate.fps, 60);
  EXPECT_NEAR(rate.fps_low, 1000 / 16.7, 1e-6);
}

TEST_F(FrameTableTest, TheLowRateIsThe99thPercentileStep) {
  // 100 positive steps, two of them 50 ms: the step at index 98 is 50 ms.
  double t = 5000;
  add(t);
  for (int i = 0; i < 100; ++i) {
    t += (i == 10 || i == 70) ? 50 : 16.7;
    add(t);
  }
  // Sorted, the two 50 ms steps take indexes 98 and 99, and 1000 / 50 is 20.
  EXPECT_NEAR(frames().fps_low, 20, 1e-9);

  FrameTable one_slow;
  t = 5000;
  one_slow.add(kGame, {"0x1", t}, start);
  // A single slow step sorts to index 99, past the index 98 that is read, so it does not show in
  // the low rate.
  for (int i = 0; i < 100; ++i) {
    t += i == 10 ? 50 : 16.7;
    one_slow.add(kGame, {"0x1", t}, start);
  }
  auto answer = std::get<sensors::Frames>(one_slow.rate(kGame, start));
  EXPECT_NEAR(answer.fps_low, 1000 / 16.7, 1e-6);
}

TEST_F(FrameTableTest, PercentileIndexForFewSteps) {
  // n = 50: index 49, the largest; n = 1: index 0.
  double t = 1000;
  add(t);
  for (int i = 0; i < 50; ++i) {
    t += i == 0 ? 40 : 10;
    add(t);
  }
  // The one 40 ms step is the largest of 50 and sits at index 49, so here a single slow frame does
  // decide.
  EXPECT_NEAR(frames().fps_low, 1000.0 / 40, 1e-9);

  FrameTable two;
  two.add(kGame, {"0x1", 1000}, start);
  two.add(kGame, {"0x1", 1025}, start);
  auto answer = std::get<sensors::Frames>(two.rate(kGame, start));
  EXPECT_EQ(answer.fps, 2);
  EXPECT_DOUBLE_EQ(answer.fps_low, 40);
}

TEST_F(FrameTableTest, OneFrameGivesItsOwnRate) {
  add(777);
  // One row gives no step to measure, so the low rate repeats the frame rate.
  EXPECT_EQ(rate(), sensors::Answer(sensors::Frames{1, 1}));
}

TEST_F(FrameTableTest, StepsThatAreNotPositiveAreLeftOut) {
  add(1000);
  add(1000);
  // An out-of-order row still counts as a frame, which makes four, though its step is left out.
  add(990);
  add(1010);
  // Steps 0, -10, 20: only 20 counts.
  EXPECT_EQ(rate(), sensors::Answer(sensors::Frames{4, 50}));
}

TEST_F(FrameTableTest, TheBusiestSwapChainWinsAndTiesGoToTheGreaterText) {
  for (int i = 0; i < 5; ++i) add(1000 + i * 10, "0xA");
  for (int i = 0; i < 3; ++i) add(1001 + i * 10, "0xB");
  EXPECT_EQ(frames().fps, 5);
  add(1031, "0xB");
  add(1041, "0xB");
  // 5 and 5: "0xB" sorts after "0xA".
  auto tie = frames();
  EXPECT_EQ(tie.fps, 5);
  EXPECT_DOUBLE_EQ(tie.fps_low, 100);  // 0xB's own steps are 10 ms
}

TEST_F(FrameTableTest, ARowExactly1000MsBeforeTheNewestIsNotCounted) {
  add(1000);
  add(1500);
  add(2000);
  // 1000 lies exactly 1000 ms before 2000 and falls out; 1500 and 2000 remain.
  EXPECT_EQ(frames().fps, 2);
  // The newest of another process moves the window for everyone.
  add(2999, "0x9", 7);
  // Seen from 2999, the row at 2000 is 999 ms old and still counts; seen from 3000 it is 1000 ms
  // old and the game has nothing left to count.
  EXPECT_EQ(frames().fps, 1);
  add(3000, "0x9", 7);
  EXPECT_EQ(rate(), sensors::Answer(sensors::NoFrames{}));
}

TEST_F(FrameTableTest, AProcessWhoseLastFrameIsOverTwoSecondsOldHasNone) {
  add(1000);
  // Exactly 2000 ms is still rated; the limit has to be passed.
  EXPECT_TRUE(std::holds_alternative<sensors::Frames>(rate(2000ms)));
  EXPECT_EQ(rate(2001ms), sensors::Answer(sensors::NoFrames{}));
}

TEST_F(FrameTableTest, KeepsTenSecondsOfFramesAndOfProcesses) {
  add(0, "0x1", 1);
  add(0);
  // Process 1 leaves when the row at 11000 ms is added, as 0 is then more than 10000 ms back. At
  // the end 19000 lies exactly 1000 ms before 20000, so one frame is counted.
  for (int i = 1; i <= 20; ++i) add(i * 1000.0);
  // The game's rows from before 10 s ago are gone: its steps are all 1000 ms.
  EXPECT_EQ(frames(), (sensors::Frames{1, 1}));
  // Process 1 showed nothing within 10 s of the last row added.
  EXPECT_EQ(table.processes(), 1u);
}

}  // namespace
}  // namespace brivane_sensors::frames

#include "core/sensors/src/frames/frame_counter.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/log-file/src/capturing_logger.h"
#include "platform/testing/temp_dir.h"
#include "platform/testing/text_files.h"

namespace brivane_sensors::frames {
namespace {

namespace sensors = brivane_core::sensors;
using brivane_log::Level;
using brivane_log::ScopedLogCapture;
using brivane_platform::testing::TempDir;
using brivane_platform::testing::write_text_file;
using namespace std::chrono_literals;

// Compared with a whole recorded line, so the order of the arguments counts as well as their
// spelling.
const std::string kStartLine =
    "--output_stdout --no_console_stats --stop_existing_session --session_name BRIVANE-Companion "
    "--no_track_display --no_track_gpu --no_track_input";
// A stop runs the same program a second time to end the trace session, so it adds one more line to
// PresentMon.args.
const std::string kTerminateLine = "--terminate_existing_session --session_name BRIVANE-Companion";
const std::string kHeader = "Application,ProcessID,SwapChainAddress,CPUStartTimeInMs";

// Gives up after 2000 looks 5 ms apart, about 10 s of real time whatever the test clock says. The
// condition runs again at each look, so one that calls ask() also counts as a question to the
// counter.
bool eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 2000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

struct FrameCounterTest : ::testing::Test {
  ScopedLogCapture log;
  TempDir dir;
  std::filesystem::path presentmon = dir / "PresentMon";
  std::mutex time_mutex;
  // An hour past the zero Instant, so that no moment of a test equals a default-built one.
  Instant time = Instant{} + 1h;
  std::unique_ptr<FrameCounter> counter;

  FrameCounterTest() {
    std::filesystem::copy_file(BRIVANE_FAKE_PRESENTMON, presentmon);
    counter = make_counter();
  }
  // Stops PresentMon while the clock, the directory and the log capture still exist.
  ~FrameCounterTest() override { counter.reset(); }

  std::unique_ptr<FrameCounter> make_counter() {
    return std::make_unique<FrameCounter>(FramesOptions{
        .program_dir = dir.path(),
        .launcher = brivane_platform::system_process_launcher(),
        .now =
            [this] {
              std::lock_guard lock(time_mutex);
              return time;
            },
        .watchdog = false,
    });
  }
  void advance(Instant::duration by) {
    std::lock_guard lock(time_mutex);
    time += by;
  }
  void scenario(const std::string& text) { write_text_file(dir / "PresentMon.scenario", text); }
  std::vector<std::string> runs() {
    // Before the first run there is no file; the stream then fails to open and the list is empty.
    std::ifstream in(dir / "PresentMon.args");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Waits until the stand-in has recorded `count` starts.
  bool started(std::size_t count) {
    // Needed because a question can be answered before the new process has written its line.
    return eventually([&] { return runs().size() >= count; });
  }
  std::vector<std::string> lines() { return log->lines_of(kLogTarget); }
  bool logged(const std::string& line) {
    auto all = lines();
    return std::find(all.begin(), all.end(), line) != all.end();
  }
  sensors::Answer ask(std::uint32_t process = 12) { return counter->frame_rate(process); }
};

TEST_F(FrameCounterTest, TheFirstQuestionStartsPresentMonAndItsRowsGiveTheRate) {
  std::string rows;
  // The rows lie 16.7 ms apart, from 5000 to 6486.3 ms. Every third one writes the process as
  // "+12", which must count as process 12 too.
  for (int i = 0; i < 90; ++i)
    rows += "out game," + std::string(i % 3 == 0 ? "+12" : "12") + ",0x1," + std::to_string(5000 + i * 16.7) + "\n";
  scenario("out " + kHeader + "\nwait-for go\n" + rows + "out other,13,0x2,6500\nhang\n");

  EXPECT_EQ(ask(), sensors::Answer(sensors::NoFrames{}));
  ASSERT_TRUE(counter->running());
  EXPECT_TRUE(lines().front().starts_with("INFO Sensors: PresentMon started, process "));
  ASSERT_TRUE(started(1));
  EXPECT_EQ(runs(), std::vector<std::string>{kStartLine});

  write_text_file(dir / "go", "");
  // Process 13 has the last row written, so once it has a rate all 90 rows of process 12 are in
  // the table.
  ASSERT_TRUE(eventually([&] { return ask(13) != sensors::Answer(sensors::NoFrames{}); }));
  auto rate = ask();
  ASSERT_TRUE(std::holds_alternative<sensors::Frames>(rate));
  // The newest row is at 6500 ms, so rows after 5500 ms count: i = 30 (5501 ms) to i = 89, which
  // makes 60.
  EXPECT_EQ(std::get<sensors::Frames>(rate).fps, 60);
  EXPECT_NEAR(std::get<sensors::Frames>(rate).fps_low, 1000 / 16.7, 1e-6);
  // PresentMon's clock goes on from its newest row (6500 ms, of the other process); the game's
  // last row (6486.3 ms) is rated until it is 2000 ms old.
  advance(1986ms);
  // 6500 + 1986 - 6486.3 is 1999.7 ms, still within the limit; one millisecond more gives 2000.7.
  EXPECT_TRUE(std::holds_alternative<sensors::Frames>(ask()));
  advance(1ms);
  EXPECT_EQ(ask(), sensors::Answer(sensors::NoFrames{}));
  EXPECT_EQ(runs().size(), 1u);
}

TEST_F(FrameCounterTest, NobodyAskingForTenSecondsStopsIt) {
  scenario("out " + kHeader + "\nhang\n");
  EXPECT_EQ(ask(), sensors::Answer(sensors::NoFrames{}));
  ASSERT_TRUE(started(1));
  advance(9999ms);
  // The idle time runs from the last question: 9999 ms keeps PresentMon, 10000 ms stops it.
  counter->check_idle();
  EXPECT_TRUE(counter->running());
  advance(1ms);
  counter->check_idle();
  EXPECT_FALSE(counter->running());
  EXPECT_TRUE(logged("INFO Sensors: nobody asked for a frame rate for 10 s; stopping PresentMon"));
  EXPECT_TRUE(logged("INFO Sensors: PresentMon stopped"));
  // Read without polling, because check_idle() returns only after the session-ending command has
  // run.
  EXPECT_EQ(runs(), (std::vector<std::string>{kStartLine, kTerminateLine}));
  // The next question starts it again at once.
  EXPECT_EQ(ask(), sensors::Answer(sensors::NoFrames{}));
  // The third line is the second start, after the first start and the command that ended its
  // session.
  EXPECT_TRUE(started(3));
}

TEST_F(FrameCounterTest, MissingPresentMonNeedsSetupEveryTimeWithoutAWait) {
  // A missing file is not a failed start: each question looks for it again and logs again, so
  // putting it back helps at once, without moving the clock.
  std::filesystem::remove(presentmon);
  const sensors::Answer need = sensors::NeedsSetup{sensors::SetupNeed::ReinstallHelper};
  EXPECT_EQ(ask(), need);
  EXPECT_EQ(ask(), need);
  EXPECT_EQ(lines(), (std::vector<std::string>{"WARN Sensors: " + presentmon.string() + " is missing",
                                               "WARN Sensors: " + presentmon.string() + " is missing"}));
  std::filesystem::copy_file(BRIVANE_FAKE_PRESENTMON, presentmon);
  scenario("hang\n");
  EXPECT_EQ(ask(), sensors::Answer(sensors::NoFrames{}));
  EXPECT_TRUE(counter->running());
}

TEST_F(FrameCounterTest, AFailedStartIsUnreadableForThirtyWholeSeconds) {
  // The file is there but may not be executed, which takes the failed-start path and not the
  // missing-file one.
  std::filesystem::permissions(presentmon, std::filesystem::perms(0644));
  if (::access(presentmon.c_str(), X_OK) == 0) GTEST_SKIP() << "the superuser may run any file";
  EXPECT_EQ(ask(), sensors::Answer(sensors::Unreadable{}));
  EXPECT_EQ(lines(), std::vector<std::string>{"WARN Sensors: PresentMon cannot start: Permission denied (os error "
                                              "13); it is tried again in 30 s"});
  std::filesystem::permissions(presentmon, std::filesystem::perms(0755));
  scenario("hang\n");
  // One millisecond short of the wait; the file has been executable again since before this
  // question, so only the wait keeps the answer unreadable.
  advance(29999ms);
  EXPECT_EQ(ask(), sensors::Answer(sensors::Unreadable{}));
  EXPECT_FALSE(counter->running());
  advance(1ms);
  EXPECT_EQ(ask(), sensors::Answer(sensors::NoFrames{}));
  EXPECT_TRUE(counter->running());
}

TEST_F(FrameCounterTest, APresentMonThatEndsByItselfWaitsThirtySeconds) {
  scenario("out " + kHeader + "\nerr  the trace session is already taken \nexit 3\n");
  EXPECT_EQ(ask(), sensors::Answer(sensors::NoFrames{}));
  // With no watchdog a question has to notice the end, so the condition keeps asking. The clock
  // stands still meanwhile, and the 30 s count from this same moment.
  ASSERT_TRUE(eventually([&] { return ask() == sensors::Answer(sensors::Unreadable{}); }));
  EXPECT_TRUE(logged("WARN Sensors: PresentMon ended by itself; it starts again in 30 s"));
  EXPECT_TRUE(logged("INFO Sensors: PresentMon stopped"));
  // Polled, since the text of the two streams may be logged after the answer is given.
  EXPECT_TRUE(eventually([&] { return logged("INFO Sensors: PresentMon said: the trace session is already taken"); }));
  EXPECT_TRUE(
      eventually([&] { return logged("INFO Sensors: PresentMon's output ended; 0 lines did not read as frames"); }));
  // The session is ended by command even though the process had already gone.
  EXPECT_EQ(runs(), (std::vector<std::string>{kStartLine, kTerminateLine}));
  advance(29s);
  EXPECT_EQ(ask(), sensors::Answer(sensors::Unreadable{}));
  scenario("hang\n");
  advance(1s);
  EXPECT_EQ(ask(), sensors::Answer(sensors::NoFrames{}));
  EXPECT_TRUE(started(3));
}

TEST_F(FrameCounterTest, AHeaderWithoutTheTimeColumnGivesNoFramesWhileItRuns) {
  scenario("out Application,ProcessID,SwapChainAddress\nout game,12,0x1\nhang\n");
  EXPECT_EQ(ask(), sensors::Answer(sensors::NoFrames{}));
  // The reader goes on draining the output after this warning, which is why PresentMon is still
  // running below.
  ASSERT_TRUE(eventually([&] {
    return logged("WARN Sensors: PresentMon's columns are not those read: Application,ProcessID,SwapChainAddress");
  }));
  EXPECT_EQ(ask(), sensors::Answer(sensors::NoFrames{}));
  EXPECT_TRUE(counter->running());
}

TEST_F(FrameCounterTest, DroppingTheCounterStopsPresentMon) {
  scenario("hang\n");
  EXPECT_EQ(ask(), sensors::Answer(sensors::NoFrames{}));
  ASSERT_TRUE(started(1));
  // The destructor waits for the stop to finish, so the runs and the last log line can be checked
  // straight away.
  counter.reset();
  EXPECT_EQ(runs(), (std::vector<std::string>{kStartLine, kTerminateLine}));
  EXPECT_EQ(lines().back(), "INFO Sensors: PresentMon stopped");
}

}  // namespace
}  // namespace brivane_sensors::frames

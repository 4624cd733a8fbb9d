/*
 * Checks the request words and the rules of the processor and board slots directly on a
 * ServerState, without a socket. ScriptedReaders hands out prepared results in order and counts
 * openings, reads and closings, which shows whether a slot was kept, dropped or not touched. A
 * test sets up the script, calls make and then asks; the log lines tell apart cases that give the
 * same answer. The last test uses threads and a gate to show which questions can overlap.
 */
#include "core/sensors/src/server/server_state.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <future>
#include <thread>

#include "core/log-file/src/capturing_logger.h"
#include "core/sensors/src/server/testdata/scripted_readers.h"
#include "platform/testing/temp_dir.h"

namespace brivane_sensors::server {
namespace {

namespace sensors = brivane_core::sensors;
using brivane_log::Level;
using brivane_log::ScopedLogCapture;
using brivane_platform::testing::TempDir;
using pawnio::HardwareErrorKind;
using testing::hardware_error;
using testing::ScriptedReaders;
using testing::some_energy;
using testing::some_temperature;

struct ServerStateTest : ::testing::Test {
  ScopedLogCapture log;
  TempDir dir;
  std::shared_ptr<ScriptedReaders> readers = std::make_shared<ScriptedReaders>();
  std::unique_ptr<ServerState> state;

  // The constructor asks for the vendor and logs it, so the script's vendor must be set before
  // this call. ask needs the state made here, and calling make again replaces it.
  ServerState& make() {
    state = std::make_unique<ServerState>(dir.path(), readers, frames::start_frames(dir.path()));
    return *state;
  }
  sensors::Answer ask(std::string_view request) { return answer_request(*state, request); }
  std::vector<std::string> lines() { return log->lines_of(kLogTarget); }
};

TEST_F(ServerStateTest, TheStartLineNamesTheProcessorOrWhyItIsNotRead) {
  readers->vendor = processor::Vendor::Amd;
  make();
  EXPECT_EQ(lines(), std::vector<std::string>{"INFO Sensors: reading the sensors of an Amd processor"});
  // The modules folder is derived from the program folder, not passed in.
  EXPECT_EQ(state->modules_dir(), dir.path() / "modules");

  log->clear();
  readers->vendor = processor::ProcessorKind::Other;
  make();
  EXPECT_EQ(lines(), std::vector<std::string>{"INFO Sensors: the processor's sensors are not read here (Other)"});
  EXPECT_EQ(ask("cpu.temp"), sensors::Answer(sensors::Unsupported{sensors::ProcessorKind::Other}));
  EXPECT_EQ(ask("cpu.energy"), sensors::Answer(sensors::Unsupported{sensors::ProcessorKind::Other}));
  // Neither question opened the processor: Unsupported is answered straight from the slot.
  EXPECT_EQ(readers->processor_opens, 0);
}

TEST_F(ServerStateTest, RequestWordsAreMatchedExactly) {
  make();
  // The dispatcher looks just at whether this file exists, so it need not be a program.
  std::ofstream(dir / "PresentMon") << "";
  struct Case {
    std::string_view request;
    sensors::Answer answer;
  };
  // The dispatcher takes a line as it is and trims nothing, so a leading space is enough for a
  // refusal. In "game.fps  12" the first space belongs to the prefix and the second is left in
  // front of the number, which then does not parse. 4294967296 is 2^32, one more than the largest
  // id.
  const Case cases[] = {
      {"cpu.temp", some_temperature()},
      {"cpu.energy", some_energy()},
      {"fans", sensors::Fans{{{sensors::FanHeader::Cpu, 1200.0}}}},
      {"frames", sensors::Counting{}},
      {"version", sensors::Version{"0.2.0"}},
      {" cpu.temp", sensors::Refused{}},
      {"CPU.TEMP", sensors::Refused{}},
      {"cpu.temp2", sensors::Refused{}},
      {"", sensors::Refused{}},
      {"game.fps", sensors::Refused{}},
      {"game.fps1", sensors::Refused{}},
      {"game.fps -1", sensors::Refused{}},
      {"game.fps  12", sensors::Refused{}},
      {"game.fps 4294967296", sensors::Refused{}},
      {"game.fps 12a", sensors::Refused{}},
  };
  for (const auto& c : cases) EXPECT_EQ(ask(c.request), c.answer) << c.request;
}

TEST_F(ServerStateTest, RefusalsSayWhy) {
  make();
  // Drops the line about the processor that make has just logged, so the comparison sees the
  // refusals alone.
  log->clear();
  ask("game.fps -1");
  ask("game.fps");
  ask("CPU.TEMP");
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "INFO Sensors: a frame rate was asked for a process that is no number",
                         "INFO Sensors: a request it does not take was refused",
                         "INFO Sensors: a request it does not take was refused",
                     }));
}

TEST_F(ServerStateTest, FrameRequestsLookForPresentMonEveryTime) {
  make();
  const auto presentmon = (dir / "PresentMon").string();
  // Both kinds of frame request miss the file and log it, which gives the two lines below. The
  // word "frames" is checked by the dispatcher, the frame rate by the frame counter.
  EXPECT_EQ(ask("frames"), sensors::Answer(sensors::NeedsSetup{sensors::SetupNeed::ReinstallHelper}));
  EXPECT_EQ(ask("game.fps +1234"), sensors::Answer(sensors::NeedsSetup{sensors::SetupNeed::ReinstallHelper}));
  EXPECT_EQ(log->lines_of(frames::kLogTarget),
            (std::vector<std::string>{"WARN Sensors: " + presentmon + " is missing",
                                      "WARN Sensors: " + presentmon + " is missing"}));
  // The same state finds the file now, so the earlier miss was not remembered.
  std::ofstream(dir / "PresentMon") << "";
  EXPECT_EQ(ask("frames"), sensors::Answer(sensors::Counting{}));
}

TEST_F(ServerStateTest, ASetUpThatGivesAnAnswerIsTriedAgainNextTime) {
  // Each opening uses up one scripted refusal, and with none left the opening works.
  readers->processor_refusals = {sensors::NeedsSetup{sensors::SetupNeed::InstallPawnio},
                                 sensors::NeedsSetup{sensors::SetupNeed::RestrictedPawnio}};
  make();
  EXPECT_EQ(ask("cpu.temp"), sensors::Answer(sensors::NeedsSetup{sensors::SetupNeed::InstallPawnio}));
  EXPECT_EQ(ask("cpu.energy"), sensors::Answer(sensors::NeedsSetup{sensors::SetupNeed::RestrictedPawnio}));
  EXPECT_EQ(ask("cpu.temp"), sensors::Answer(some_temperature()));
  EXPECT_EQ(ask("cpu.temp"), sensors::Answer(some_temperature()));
  // Two refused openings and one that worked. The fourth question used the reader that was already
  // open.
  EXPECT_EQ(readers->processor_opens, 3);
}

TEST_F(ServerStateTest, EachHardwareErrorKindHasItsRule) {
  struct Case {
    HardwareErrorKind kind;
    sensors::Answer answer;
    std::string line;
    int opens_after_next_question;  // 1: the reader was kept; 2: it was set up again
    int closed;
  };
  const Case cases[] = {
      {HardwareErrorKind::OutOfReach, sensors::Unsupported{sensors::ProcessorKind::Unreachable},
       "INFO Sensors: the processor's Temperature is out of reach on this computer: register 0x1a2: refused", 1, 0},
      {HardwareErrorKind::Busy, sensors::Unreadable{},
       "INFO Sensors: the processor's Temperature was not read: register 0x1a2: refused", 1, 0},
      {HardwareErrorKind::ReadFailed, sensors::Unreadable{},
       "WARN Sensors: the processor's Temperature was not read: register 0x1a2: refused", 2, 1},
  };
  for (const auto& c : cases) {
    // New readers and a new state for each case, so the counts start at zero and a reading ruled
    // out by one case does not carry over into the next.
    readers = std::make_shared<ScriptedReaders>();
    readers->temperatures = {std::unexpected(hardware_error(c.kind, "register 0x1a2: refused"))};
    make();
    log->clear();
    EXPECT_EQ(ask("cpu.temp"), c.answer);
    EXPECT_EQ(lines(), std::vector<std::string>{c.line});
    // Counted before the next question: a failed read closes the reader at once, not when the slot
    // is opened again.
    EXPECT_EQ(readers->processors_closed, c.closed);
    // The other reading is still read.
    EXPECT_EQ(ask("cpu.energy"), sensors::Answer(some_energy()));
    // The energy question needs an open reader. After Busy or OutOfReach it finds the first one,
    // so the count stays 1; after ReadFailed it has to open a second.
    EXPECT_EQ(readers->processor_opens, c.opens_after_next_question);
  }
}

TEST_F(ServerStateTest, AReadingOutOfReachIsNeverReadAgain) {
  readers->energies = {std::unexpected(hardware_error(HardwareErrorKind::OutOfReach, "SMN 0x59800: denied"))};
  make();
  const sensors::Answer unreachable = sensors::Unsupported{sensors::ProcessorKind::Unreachable};
  EXPECT_EQ(ask("cpu.energy"), unreachable);
  // The first question did reach the hardware. The count is taken after it, so that the three
  // repeats can be shown to add nothing.
  const int reads = readers->processor_reads;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ask("cpu.energy"), unreachable);
  EXPECT_EQ(readers->processor_reads, reads);
  // Even after the reader was dropped and set up again.
  readers->temperatures = {std::unexpected(hardware_error(HardwareErrorKind::ReadFailed, "gone"))};
  EXPECT_EQ(ask("cpu.temp"), sensors::Answer(sensors::Unreadable{}));
  // The failed temperature read has emptied the slot, yet this answer comes from the list of
  // unreachable readings before the slot is looked at.
  EXPECT_EQ(ask("cpu.energy"), unreachable);
  // Opens a new reader: what was ruled out is the energy reading, not the processor.
  EXPECT_EQ(ask("cpu.temp"), sensors::Answer(some_temperature()));
}

TEST_F(ServerStateTest, ABoardWithoutChipIsNeverProbedAgain) {
  readers->board_opens = {board::NoChip{}};
  make();
  log->clear();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ask("fans"), sensors::Answer(sensors::NoFanChip{}));
  // One probe and one log line for three questions: the slot remembers that there is no chip.
  EXPECT_EQ(readers->board_probes, 1);
  EXPECT_EQ(lines(), std::vector<std::string>{"INFO Sensors: the board has no monitor chip the helper reads"});
}

TEST_F(ServerStateTest, BoardAnswersAndErrors) {
  // The script covers four questions. The first gets a set-up answer in place of a board; the
  // three fan results then belong to the next three questions: busy, failed, and one fan without a
  // speed.
  readers->board_opens = {sensors::Answer(sensors::NeedsSetup{sensors::SetupNeed::InstallPawnio})};
  readers->fans = {std::unexpected(hardware_error(HardwareErrorKind::Busy, "the bus mutex is held")),
                   std::unexpected(hardware_error(HardwareErrorKind::ReadFailed, "register 0x4b0: gone")),
                   std::vector<board::BoardFan>{{board::FanHeader::Case, std::nullopt}}};
  make();
  log->clear();
  // A set-up answer is given as is, and the chips are looked for again.
  EXPECT_EQ(ask("fans"), sensors::Answer(sensors::NeedsSetup{sensors::SetupNeed::InstallPawnio}));
  // Busy keeps the board.
  EXPECT_EQ(ask("fans"), sensors::Answer(sensors::Unreadable{}));
  // The board opened for the second question is still held, and the third question reads through
  // it.
  EXPECT_EQ(readers->boards_closed, 0);
  // Anything else drops it; the next question probes again.
  EXPECT_EQ(ask("fans"), sensors::Answer(sensors::Unreadable{}));
  EXPECT_EQ(readers->boards_closed, 1);
  EXPECT_EQ(ask("fans"), sensors::Answer(sensors::Fans{{{sensors::FanHeader::Case, std::nullopt}}}));
  // The first, second and fourth questions probed. The third did not, since Busy had left the
  // board open.
  EXPECT_EQ(readers->board_probes, 3);
  // The set-up answer leaves no line here. Busy is logged as information, the failed read as a
  // warning.
  EXPECT_EQ(lines(), (std::vector<std::string>{"INFO Sensors: the fans were not read: the bus mutex is held",
                                               "WARN Sensors: the fans were not read: register 0x4b0: gone"}));
}

TEST_F(ServerStateTest, VersionNeedsNoHardware) {
  // If the version question touched the hardware, it would use up these refusals and raise one of
  // the counts.
  readers->processor_refusals = {sensors::Unreadable{}};
  readers->board_opens = {sensors::Answer(sensors::Unreadable{})};
  make();
  EXPECT_EQ(ask("version"), sensors::Answer(sensors::Version{"0.2.0"}));
  EXPECT_EQ(readers->processor_opens + readers->board_probes, 0);
}

// Holds every read of one kind inside the hardware until released.
class Turnstile {
 public:
  // Announces the caller and then holds it until release. After that the flag stays set, so a
  // later caller is counted and passes straight through.
  void enter(std::string_view what) {
    std::unique_lock lock(mutex_);
    inside_.push_back(std::string(what));
    ++entered_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
  }
  // Returns false after 10 s, so a read that does not come fails the test and does not hang it.
  bool wait_entered(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return entered_ >= count; });
  }
  int entered() {
    std::lock_guard lock(mutex_);
    return entered_;
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> inside_;
  int entered_ = 0;
  bool released_ = false;
};

TEST_F(ServerStateTest, ProcessorAndFansRunTogetherButTwoOfAKindDoNot) {
  make();
  Turnstile processor_gate;
  // The gate holds reads of the processor alone; fan reads pass through freely.
  readers->on_read = [&](std::string_view what) {
    if (what == "processor") processor_gate.enter(what);
  };

  auto first = std::async(std::launch::async, [&] { return ask("cpu.temp"); });
  // From here on the first question is inside its read and holds the processor's lock, so the
  // questions that follow really do meet a busy processor.
  ASSERT_TRUE(processor_gate.wait_entered(1));
  // The processor is busy, yet fans are answered meanwhile.
  auto fans = std::async(std::launch::async, [&] { return ask("fans"); });
  ASSERT_EQ(fans.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(fans.get(), sensors::Answer(sensors::Fans{{{sensors::FanHeader::Cpu, 1200.0}}}));

  // A second processor question waits for the slot: it does not reach the hardware.
  auto second = std::async(std::launch::async, [&] { return ask("cpu.energy"); });
  // The timeout alone proves little, since the gate would hold this question as well. The count
  // below, still 1, shows that it is waiting at the lock and has not reached the read.
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  EXPECT_EQ(processor_gate.entered(), 1);

  // Has to come before the results are taken: until then the first read is held in the gate and
  // the second question is waiting for its lock.
  processor_gate.release();
  EXPECT_EQ(first.get(), sensors::Answer(some_temperature()));
  EXPECT_EQ(second.get(), sensors::Answer(some_energy()));
  // The second question got to the hardware after all, once the first had given up the lock.
  EXPECT_EQ(processor_gate.entered(), 2);
}

}  // namespace
}  // namespace brivane_sensors::server

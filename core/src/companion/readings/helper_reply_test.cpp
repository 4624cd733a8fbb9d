/*
 * Checks how helper results become replies, and how CPU energy is added up from those replies. The
 * mapping tests build results by hand and mostly compare whole replies, so kind, value and text
 * all count. The energy tests carry one running total through several answers, first by calling
 * add_energy directly and then through a SensorsClient on a scripted pipe, where the order of the
 * scripted answers matters.
 */
#include "core/src/companion/readings/helper_reply.h"

#include <gtest/gtest.h>

#include "core/src/companion/readings/cpu_energy.h"
#include "core/src/runtime/runtime.h"
#include "core/src/sensors/answer_json.h"
#include "platform/testing/scripted_sensors_pipe.h"

namespace brivane_core::companion::readings {
namespace {

using sensors::AskResult;
using sensors::SensorsClientError;
using TempReply = HelperReply<sensors::Temperature>;

// Wraps the error so that it converts to the failed side of an AskResult inside the table below.
std::unexpected<SensorsClientError> error(SensorsClientError e) { return std::unexpected(std::move(e)); }

// One question is enough to cover the shared fallback, because every reply function ends in it.
// Temperature is used here, so the table holds no Temperature answer.
TEST(HelperReplies, EveryResultThatIsNotTheExpectedAnswerMapsTheSameWay) {
  struct Case {
    AskResult result;
    TempReply reply;
  };
  // The texts are spelled out in full, so changing a wording in the mapping or in the client's
  // errors fails here. The last two rows are well-formed answers that belong to other questions.
  const Case cases[] = {
      {error(SensorsClientError::not_running()), TempReply::needs_setup("the sensors helper is not running")},
      {error(SensorsClientError::timed_out()), TempReply::failed("the sensors helper did not answer in time")},
      {error(SensorsClientError::foreign_pipe()),
       TempReply::failed("the sensors helper's pipe belongs to another program")},
      {error(SensorsClientError::failed("the answer does not read: x")),
       TempReply::failed("the sensors helper's pipe failed: the answer does not read: x")},
      {sensors::NeedsSetup{sensors::SetupNeed::InstallPawnio},
       TempReply::needs_setup("the sensors helper finds no PawnIO driver")},
      {sensors::NeedsSetup{sensors::SetupNeed::RestrictedPawnio},
       TempReply::needs_setup("the sensors helper reads nothing through PawnIO's unrestricted edition")},
      {sensors::NeedsSetup{sensors::SetupNeed::ReinstallHelper},
       TempReply::needs_setup("a file the sensors helper runs is missing or refused")},
      {sensors::Unsupported{sensors::ProcessorKind::Amd},
       TempReply::unsupported("the sensors helper does not read this processor (Amd)")},
      {sensors::Unsupported{sensors::ProcessorKind::Unreachable},
       TempReply::unsupported("the sensors helper does not read this processor (Unreachable)")},
      {sensors::Unreadable{}, TempReply::failed("the sensors helper could not read it this time")},
      {sensors::Refused{}, TempReply::needs_setup("the sensors helper installed does not take the question")},
      {sensors::Version{"0.2.0"}, TempReply::failed("the sensors helper answered another question")},
      {sensors::Counting{}, TempReply::failed("the sensors helper answered another question")},
  };
  // The expected text is printed on a mismatch, since the loop alone would not tell which row
  // failed.
  for (const auto& c : cases) EXPECT_EQ(temperature_reply(c.result), c.reply) << c.reply.text();
}

TEST(HelperReplies, EachQuestionTakesItsOwnAnswers) {
  // The second entry is left without a value on purpose: the reply must carry the gap on
  // unchanged.
  const sensors::Temperature temperature{50.5, {49.0, std::nullopt}};
  EXPECT_EQ(temperature_reply(temperature), TempReply::value(temperature));
  EXPECT_EQ(energy_reply(sensors::Energy{7, 0.5}), HelperReply<sensors::Energy>::value({7, 0.5}));
  // A temperature is a good answer, but not to the energy question, so it ends as a failure.
  EXPECT_EQ(energy_reply(temperature).kind(), HelperReply<sensors::Energy>::Kind::Failed);

  using FansReply = HelperReply<std::vector<sensors::BoardFan>>;
  const std::vector<sensors::BoardFan> fans{{sensors::FanHeader::Case, 900.0}};
  EXPECT_EQ(fans_reply(sensors::Fans{fans}), FansReply::value(fans));
  EXPECT_EQ(fans_reply(sensors::NoFanChip{}), FansReply::value({}));
  EXPECT_EQ(fans_reply(sensors::Unreadable{}), FansReply::failed("the sensors helper could not read it this time"));

  EXPECT_EQ(counting_reply(sensors::Counting{}), HelperReply<FramesCountable>::value({}));
  EXPECT_EQ(counting_reply(sensors::NeedsSetup{sensors::SetupNeed::ReinstallHelper}),
            HelperReply<FramesCountable>::needs_setup("a file the sensors helper runs is missing or refused"));
  // NoFrames means "nothing yet" to frames_reply alone; to the counting question it is an
  // unexpected answer.
  EXPECT_EQ(counting_reply(sensors::NoFrames{}).kind(), HelperReply<FramesCountable>::Kind::Failed);

  // The frame rates come as the helper gives them; rounding is the reading's.
  using GameReply = HelperReply<GameFps>;
  EXPECT_EQ(frames_reply(sensors::Frames{143.987, 47.25}, "Arena"), GameReply::value({"Arena", 143.987, 47.25}));
  EXPECT_EQ(frames_reply(sensors::NoFrames{}, "Arena"), GameReply::nothing_yet());
  // The reverse case: Counting answers "frames", not the question for a program's frame rates.
  EXPECT_EQ(frames_reply(sensors::Counting{}, "Arena"),
            GameReply::failed("the sensors helper answered another question"));
  EXPECT_EQ(frames_reply(error(SensorsClientError::not_running()), "Arena"),
            GameReply::needs_setup("the sensors helper is not running"));
}

TEST(CpuEnergy, CountsAcrossTheCountersWrap) {
  EnergyTotal total;
  EXPECT_EQ(add_energy(total, {4294967290u, 0.25}), 0.0);  // the first answer adds nothing
  // The 32-bit counter wrapped: from 4294967290 it takes 6 steps to reach 0 and 10 more to reach
  // 10, so 16 steps of 0.25 add 4.0. A plain wide subtraction would give a huge negative number.
  EXPECT_EQ(add_energy(total, {10u, 0.25}), 16 * 0.25);
  // An unchanged count adds nothing, so the total returned is still 4.0.
  EXPECT_EQ(add_energy(total, {10u, 0.25}), 16 * 0.25);
  EXPECT_EQ(total.previous_count, 10u);
}

TEST(CpuEnergy, AskedOfTheHelperAFailedQuestionLeavesTheTotalAlone) {
  auto pipe = std::make_shared<brivane_platform::testing::ScriptedSensorsPipe>();
  runtime::Runtime rt{{.worker_threads = 1}};
  sensors::SensorsClient client(pipe, std::make_shared<runtime::ManualClock>());
  EnergyTotal total;
  // Every call shares the same total, so each step below builds on the ones before it.
  auto ask = [&] { return rt.block_on(read_cpu_energy(client, total)); };

  pipe->answer("cpu.energy", sensors::answer_to_json(sensors::Energy{4294967290u, 0.5}));
  EXPECT_EQ(ask(), HelperReply<double>::value(0.0));
  pipe->answer("cpu.energy", R"("unreadable")");
  EXPECT_EQ(ask(), HelperReply<double>::failed("the sensors helper could not read it this time"));
  // The count from before the failure must stay, so that the next good answer also covers the
  // energy used meanwhile.
  EXPECT_EQ(total.previous_count, 4294967290u);
  pipe->answer("cpu.energy", sensors::answer_to_json(sensors::Energy{10u, 0.5}));
  // Counted from 4294967290 across the failed question: 16 steps of 0.5 make 8.0.
  EXPECT_EQ(ask(), HelperReply<double>::value(8.0));
  // Three calls wrote three questions, so the unreadable answer did not cause a second try.
  EXPECT_EQ(pipe->written(), (std::vector<std::string>{"cpu.energy", "cpu.energy", "cpu.energy"}));
}

}  // namespace
}  // namespace brivane_core::companion::readings

#include "core/src/sensors/answer_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace brivane_core::sensors {
namespace {

struct RoundTrip {
  Answer answer;
  std::string json;
};

TEST(AnswerJson, EveryAnswerWritesItsExactFormAndReadsBack) {
  const RoundTrip cases[] = {
      {Temperature{41.5, {40.0, std::nullopt, 43.25}}, R"({"temperature":{"package":41.5,"cores":[40.0,null,43.25]}})"},
      {Temperature{38.0, {}}, R"({"temperature":{"package":38.0,"cores":[]}})"},
      {Energy{4294967295u, 6.103515625e-05}, R"({"energy":{"count":4294967295,"joules_per_count":0.00006103515625}})"},
      {Fans{{{FanHeader::Cpu, 1200.0}, {FanHeader::Case, std::nullopt}}},
       R"({"fans":{"fans":[{"header":"cpu","rpm":1200.0},{"header":"case","rpm":null}]}})"},
      {NoFanChip{}, R"("no_fan_chip")"},
      {Frames{144.0, 98.5}, R"({"frames":{"fps":144.0,"fps_low":98.5}})"},
      {NoFrames{}, R"("no_frames")"},
      {Counting{}, R"("counting")"},
      {NeedsSetup{SetupNeed::InstallPawnio}, R"({"needs_setup":{"setup":"install_pawnio"}})"},
      {NeedsSetup{SetupNeed::RestrictedPawnio}, R"({"needs_setup":{"setup":"restricted_pawnio"}})"},
      {NeedsSetup{SetupNeed::ReinstallHelper}, R"({"needs_setup":{"setup":"reinstall_helper"}})"},
      {Unsupported{ProcessorKind::Amd}, R"({"unsupported":{"processor":"amd"}})"},
      {Unsupported{ProcessorKind::Other}, R"({"unsupported":{"processor":"other"}})"},
      {Unsupported{ProcessorKind::Unreachable}, R"({"unsupported":{"processor":"unreachable"}})"},
      {Unreadable{}, R"("unreadable")"},
      {Refused{}, R"("refused")"},
      {Version{"0.2.0"}, R"({"version":{"version":"0.2.0"}})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(answer_to_json(c.answer), c.json);
    auto read = parse_sensors_answer(c.json);
    ASSERT_TRUE(read) << c.json << ": " << read.error().to_string();
    EXPECT_EQ(*read, c.answer) << c.json;
  }
}

TEST(AnswerJson, NumbersThatAreNotFiniteAreWrittenAsNull) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(answer_to_json(Temperature{nan, {std::numeric_limits<double>::infinity()}}),
            R"({"temperature":{"package":null,"cores":[null]}})");
  EXPECT_EQ(answer_to_json(Fans{{{FanHeader::Cpu, nan}}}), R"({"fans":{"fans":[{"header":"cpu","rpm":null}]}})");
}

TEST(AnswerJson, ReadsWhatTheFormAllows) {
  // White space around the value, unknown keys skipped, a fan without "rpm".
  auto fans = parse_sensors_answer(" {\"fans\":{\"extra\":[1],\"fans\":[{\"header\":\"case\"}]}}\n");
  ASSERT_TRUE(fans) << fans.error().to_string();
  EXPECT_EQ(*fans, Answer(Fans{{{FanHeader::Case, std::nullopt}}}));
  auto energy = parse_sensors_answer(R"({"energy":{"joules_per_count":1,"count":0}})");
  ASSERT_TRUE(energy);
  EXPECT_EQ(*energy, Answer(Energy{0, 1.0}));
}

TEST(AnswerJson, RefusesWhatIsNoAnswer) {
  const char* refused[] = {
      "",                                                         // nothing came
      R"("sleeping")",                                            // no such answer
      R"({"cpu_temp":{}})",                                       // no such answer
      R"("version")",                                             // an answer with fields needs them
      R"({"temperature":{"package":null,"cores":[]}})",           // the package is a number
      R"({"temperature":{"cores":[]}})",                          // every field is required
      R"({"energy":{"count":4294967296,"joules_per_count":1}})",  // beyond 32 bits
      R"({"energy":{"count":-1,"joules_per_count":1}})",
      R"({"energy":{"count":1.5,"joules_per_count":1}})",
      R"({"frames":{"fps":60,"fps_low":null}})",
      R"({"needs_setup":{"setup":"install_driver"}})",
      R"({"unsupported":{"processor":"intel"}})",
      R"({"fans":{"fans":[{"header":"gpu","rpm":1}]}})",
      R"("refused" "refused")",               // something after the value
      R"({"refused":null,"counting":null})",  // two keys
  };
  for (const char* text : refused) EXPECT_FALSE(parse_sensors_answer(text)) << text;
}

TEST(AnswerJson, DebugNames) {
  EXPECT_EQ(setup_need_name(SetupNeed::InstallPawnio), "InstallPawnio");
  EXPECT_EQ(setup_need_name(SetupNeed::RestrictedPawnio), "RestrictedPawnio");
  EXPECT_EQ(setup_need_name(SetupNeed::ReinstallHelper), "ReinstallHelper");
  EXPECT_EQ(processor_kind_name(ProcessorKind::Amd), "Amd");
  EXPECT_EQ(processor_kind_name(ProcessorKind::Other), "Other");
  EXPECT_EQ(processor_kind_name(ProcessorKind::Unreachable), "Unreachable");
}

}  // namespace
}  // namespace brivane_core::sensors

/*
 * Runs sample_fans against a scripted helper pipe and a fake graphics source. The pipe holds the
 * helper's answer as JSON text, so the parsing of replies is exercised along with the joining of
 * the lists. The cases cover order, a board without fans, and replies that carry no value.
 */
#include "core/src/companion/readings/fans.h"

#include <gtest/gtest.h>

#include "core/src/runtime/runtime.h"
#include "platform/testing/scripted_sensors_pipe.h"

namespace brivane_core::companion::readings {
namespace {

using FansReply = HelperReply<std::vector<Fans>>;

// Returns the same speeds at each call and counts the calls, so that a test can prove the source
// was left alone.
class ScriptedGpuFans final : public GpuFanSource {
 public:
  explicit ScriptedGpuFans(std::vector<std::optional<double>> speeds) : speeds_(std::move(speeds)) {}
  std::vector<std::optional<double>> fan_speeds() override {
    ++reads;
    return speeds_;
  }
  int reads = 0;

 private:
  std::vector<std::optional<double>> speeds_;
};

class SampleFans : public ::testing::Test {
 protected:
  // Blocks until the coroutine ends, which keeps the pipe, client and source alive for the whole
  // operation.
  FansReply sample(GpuFanSource* gpu_fans) { return rt_.block_on(sample_fans(client_, gpu_fans)); }

  // Declared before client_, whose initialiser uses it; members are initialised in order of
  // declaration.
  std::shared_ptr<brivane_platform::testing::ScriptedSensorsPipe> pipe_ =
      std::make_shared<brivane_platform::testing::ScriptedSensorsPipe>();
  runtime::Runtime rt_{{.worker_threads = 1}};
  sensors::SensorsClient client_{pipe_, std::make_shared<runtime::ManualClock>()};
};

TEST_F(SampleFans, BoardFansInTheHelpersOrderThenTheGraphicsFans) {
  // A null rpm and an absent one are both scripted, and both must come out as a fan without a
  // speed, not as a missing fan. The case fan stands first to show that the order is kept and not
  // sorted.
  pipe_->answer("fans", R"({"fans":{"fans":[{"header":"case","rpm":900.4},{"header":"cpu","rpm":null},)"
                        R"({"header":"cpu"}]}})");
  ScriptedGpuFans gpu({1500.0, std::nullopt});
  EXPECT_EQ(sample(&gpu), FansReply::value({{FansKind::Case, 900.4},
                                            {FansKind::Cpu, std::nullopt},
                                            {FansKind::Cpu, std::nullopt},
                                            {FansKind::Gpu, 1500.0},
                                            {FansKind::Gpu, std::nullopt}}));
  // Three board fans take a single question. This is checked before the next sample, which asks
  // again.
  EXPECT_EQ(pipe_->written(), std::vector<std::string>{"fans"});
  // Without a source for the graphics fans, the board's alone.
  EXPECT_EQ(sample(nullptr),
            FansReply::value({{FansKind::Case, 900.4}, {FansKind::Cpu, std::nullopt}, {FansKind::Cpu, std::nullopt}}));
}

// The helper's "no_fan_chip" has to count as an empty list and not as a failure, otherwise the
// graphics fans would be lost with it.
TEST_F(SampleFans, ABoardWithoutAFanChipLeavesTheGraphicsFans) {
  pipe_->answer("fans", R"("no_fan_chip")");
  const FansReply none = FansReply::unsupported("neither the board nor a graphics processor here gives a fan");
  EXPECT_EQ(sample(nullptr), none);
  ScriptedGpuFans no_gpu_fans({});
  EXPECT_EQ(sample(&no_gpu_fans), none);
  ScriptedGpuFans gpu({2100.0});
  EXPECT_EQ(sample(&gpu), FansReply::value({{FansKind::Gpu, 2100.0}}));
  // A board chip that lists no fans counts the same as no chip.
  pipe_->answer("fans", R"({"fans":{"fans":[]}})");
  EXPECT_EQ(sample(nullptr), none);
}

TEST_F(SampleFans, AReplyWithoutAValueIsGivenUnchangedAndTheGraphicsFansAreNotRead) {
  ScriptedGpuFans gpu({1500.0});
  pipe_->answer("fans", R"({"needs_setup":{"setup":"install_pawnio"}})");
  EXPECT_EQ(sample(&gpu), FansReply::needs_setup("the sensors helper finds no PawnIO driver"));
  pipe_->answer("fans", R"("unreadable")");
  EXPECT_EQ(sample(&gpu), FansReply::failed("the sensors helper could not read it this time"));
  pipe_->answer("fans", R"({"version":{"version":"0.2.0"}})");
  EXPECT_EQ(sample(&gpu), FansReply::failed("the sensors helper answered another question"));
  // Here the pipe cannot even be opened, so no answer is read at all.
  pipe_->refuse_opens(brivane_platform::PipeOpenFailure{brivane_platform::PipeOpenFailure::Kind::NotFound, {}});
  EXPECT_EQ(sample(&gpu), FansReply::needs_setup("the sensors helper is not running"));
  // Covers all four replies above at once: one read in any of them would make the count nonzero.
  EXPECT_EQ(gpu.reads, 0);
}

}  // namespace
}  // namespace brivane_core::companion::readings

// The gpu reading through the Linux backends: a fixture machine's cards, counters and a
// fake NVML, read by the companion's own collector.
#include <gtest/gtest.h>

#include "core/src/companion/readings/gpu.h"
#include "platform/linux/graphics_adapters_linux.h"
#include "platform/linux/linux_pdh.h"
#include "platform/testing/fake_nvml.h"
#include "platform/testing/gpu_fixture.h"

namespace brivane_core::companion::readings {
namespace {

constexpr std::uint64_t kGiB = 1ull << 30;

// Only the machine underneath is a fixture: list_gpus and sample_gpus run against the real Linux
// implementations of the adapter and counter interfaces.
TEST(GpuLinuxTest, ReadsTheCardsThatRenderThroughTheLinuxBackends) {
  brivane_platform::testing::GpuFixture machine;
  brivane_platform::testing::FakeNvml nvml;
  FakeNvmlScript script = brivane_platform::testing::fake_nvml_script(1);
  // Must be the bus of the fixture's NVIDIA card, or sample_gpus would find no device for its
  // temperature and power.
  script.devices[0].bus = 1;
  script.devices[0].utilization_gpu = 42;
  script.devices[0].memory_total = 10 * kGiB;
  script.devices[0].memory_used = 3 * kGiB;
  nvml.script(script);

  auto now = std::chrono::steady_clock::time_point(std::chrono::seconds(50));
  auto adapters = brivane_platform::linux_backend::make_linux_graphics_adapters(
      {machine.roots(), {machine.pci_ids()}, nvml.folders()});
  // The clock captures now by reference, so moving now below moves the time the counters see.
  auto pdh = brivane_platform::linux_backend::make_linux_pdh(machine.roots(), {nvml.folders(), [&] { return now; }});

  auto set = list_gpus(*adapters, *pdh, nvml.folders());
  ASSERT_TRUE(set) << set.error();
  ASSERT_EQ(set->adapters.size(), 2u) << "the vgem card and the card without a device are software";
  ASSERT_TRUE(set->nvml);

  machine.set_busy(2'000'000'000, 0, 0);
  auto primed = sample_gpus(*set);
  // The outer result holds no error and the inner optional is empty: the priming collection.
  ASSERT_TRUE(primed && !*primed);
  now += std::chrono::milliseconds(250);
  // Busy times are in nanoseconds and 250 ms have passed: 75 ms is 30 % and 62.5 ms is 25 %,
  // together 55. The 25 ms in the middle is another 10 % that must not enter that sum.
  machine.set_busy(2'000'000'000 + 75'000'000, 25'000'000, 62'500'000);
  auto sampled = sample_gpus(*set);
  ASSERT_TRUE(sampled && *sampled) << (sampled ? "nothing yet" : sampled.error());
  const std::vector<Gpu>& gpus = **sampled;
  ASSERT_EQ(gpus.size(), 2u);

  EXPECT_EQ(gpus[0].name, "Advanced Micro Devices, Inc. [AMD/ATI] Navi 21 [Radeon RX 6800/6800 XT / 6900 XT]");
  EXPECT_EQ(gpus[0].load, 55.0) << "30 % and 25 % of two processes on gfx";
  EXPECT_EQ(gpus[0].memory_used, kGiB);
  EXPECT_EQ(gpus[0].memory_total, 17163091968u);
  // The only NVML device sits at the other card's address.
  EXPECT_EQ(gpus[0].temp, std::nullopt);

  EXPECT_EQ(gpus[1].name, "nvidia 10de:2206");
  // The scripted utilization_gpu, which reaches the record through the counters.
  EXPECT_EQ(gpus[1].load, 42.0);
  EXPECT_EQ(gpus[1].memory_used, 3 * kGiB);
  EXPECT_EQ(gpus[1].memory_total, 10 * kGiB);
  EXPECT_EQ(gpus[1].temp, 60.0);
  EXPECT_EQ(gpus[1].power, 100.0);
}

}  // namespace
}  // namespace brivane_core::companion::readings

/*
 * Runs the NVML loader, the device reading and the fan reading against a fake library driven by a
 * script. A test scripts the results, loads through the fake's folders and then checks the values,
 * the recorded calls or the captured log. A script can be replaced while the library stays loaded,
 * and later readings follow the new one.
 */
#include "core/src/companion/readings/nvml.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/log-file/src/capturing_logger.h"
#include "core/src/companion/readings/gpu_fans.h"
#include "platform/testing/fake_nvml.h"

namespace brivane_core::companion::readings {
namespace {

using brivane_platform::testing::fake_nvml_folder;
using brivane_platform::testing::fake_nvml_script;
using brivane_platform::testing::FakeNvml;
using ::testing::ElementsAre;
using ::testing::StartsWith;
using Level = brivane_log::Level;

TEST(NvmlTest, AMissingRequiredExportFailsAndReleasesTheLibrary) {
  const std::vector<std::filesystem::path> folders{fake_nvml_folder("without_power")};
  const auto file = folders[0] / brivane_platform::nvml::kLibraryFile;
  // Without this check, the same test at the end could not show that the failed load released the
  // library.
  ASSERT_FALSE(brivane_platform::library_is_loaded(file));
  auto nvml = load_nvml(folders);
  ASSERT_FALSE(nvml);
  // Only the start is compared, because the loader's own text follows.
  EXPECT_THAT(nvml.error(), StartsWith("NVML has no nvmlDeviceGetPowerUsage: "));
  EXPECT_FALSE(brivane_platform::library_is_loaded(file));
}

TEST(NvmlTest, LoadsOnlyFromTheGivenFoldersAndStartsTheLibrary) {
  EXPECT_EQ(load_nvml(std::vector<std::filesystem::path>{"relative/folder", "/nonexistent"}).error(),
            "libnvidia-ml.so.1: no system library folder holds it");

  FakeNvml fake;
  FakeNvmlScript script = fake_nvml_script(1);
  script.init_result = 3;
  fake.script(script);
  EXPECT_EQ(load_nvml(fake.folders()).error(), "nvmlInit_v2 failed with 3");
  EXPECT_THAT(fake.calls(), ElementsAre("init")) << "never started, so never shut down";

  // The lists below hold a single init although the library was already started once, so a new
  // script also begins a new call record.
  fake.script(fake_nvml_script(1));
  {
    auto nvml = load_nvml(fake.folders());
    ASSERT_TRUE(nvml) << nvml.error();
    // Both objects end with this block, yet one shutdown is expected: the moved-from one must stay
    // silent.
    Nvml moved = std::move(*nvml);
    EXPECT_THAT(fake.calls(), ElementsAre("init"));
  }
  EXPECT_THAT(fake.calls(), ElementsAre("init", "shutdown")) << "one shutdown, by the Nvml that held it";
}

// Of four processors, 1 has no handle and 2 has no PCI address. Processor 3 only lacks its
// temperature and power, so it stays, as the second entry of the result.
TEST(NvmlTest, ReadsEachDeviceWithItsAddressAndLeavesOutTheUnreadable) {
  FakeNvml fake;
  FakeNvmlScript script = fake_nvml_script(4);
  script.devices[0].milliwatts = 123'456;
  script.devices[1].handle_result = 4;
  script.devices[2].pci_result = 5;
  script.devices[3].domain = 2;
  script.devices[3].temperature_result = 6;
  script.devices[3].power_result = 6;
  fake.script(script);
  auto nvml = load_nvml(fake.folders());
  ASSERT_TRUE(nvml);

  brivane_log::ScopedLogCapture logs;
  const auto devices = read_nvml_devices(*nvml);
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0], (NvmlDevice{0, 1, 0, 60.0, 123.456}));
  EXPECT_EQ(devices[1], (NvmlDevice{2, 4, 0, std::nullopt, std::nullopt}));
  EXPECT_TRUE(logs->has(Level::Warn, "Companion: NVML's graphics processor 1 answers no handle: 4"));
  EXPECT_TRUE(logs->has(Level::Warn, "Companion: NVML's graphics processor 2 gives no PCI address: 5"));

  // The count now fails on the library that is already loaded, which gives an empty list and a
  // warning instead of an error.
  script.count_result = 999;
  fake.script(script);
  EXPECT_TRUE(read_nvml_devices(*nvml).empty());
  EXPECT_TRUE(logs->has(Level::Warn, "Companion: nvmlDeviceGetCount_v2 failed with 999"));
}

// Processor 0 gives two speeds. Processor 1 cannot count its fans and adds nothing, while
// processor 2 has one counted fan without a speed and adds an empty entry. Processor 3 has no
// handle and adds nothing, so three entries remain.
TEST(GpuFansTest, EveryFanOfEveryDeviceInOrder) {
  FakeNvml fake;
  FakeNvmlScript script = fake_nvml_script(4);
  script.devices[0].fans = 2;
  script.devices[1].fans_result = 7;
  script.devices[2].fan_speed_result = 8;
  script.devices[3].handle_result = 4;
  fake.script(script);
  auto nvml = gpu_fans(fake.folders());
  ASSERT_TRUE(nvml);
  NvmlFanSource source(std::move(*nvml));

  brivane_log::ScopedLogCapture logs;
  EXPECT_THAT(source.fan_speeds(), ElementsAre(1000.0, 1001.0, std::nullopt));
  EXPECT_TRUE(logs->has(Level::Debug, "Companion: NVML's graphics processor 1 counts no fans: 7"));
  EXPECT_TRUE(logs->has(Level::Debug, "Companion: NVML gives no speed for fan 0 of graphics processor 2: 8"));
  EXPECT_TRUE(logs->has(Level::Warn, "Companion: NVML's graphics processor 3 answers no handle: 4"));
}

TEST(GpuFansTest, WithoutTheSpeedExportEachCountedFanHasNoSpeed) {
  FakeNvml fake("without_fan_speed");
  FakeNvmlScript script = fake_nvml_script(2);
  script.devices[1].fans = 3;
  fake.script(script);
  // The capture starts before the load, since the missing export is logged while the functions are
  // resolved.
  brivane_log::ScopedLogCapture logs;
  auto nvml = gpu_fans(fake.folders());
  ASSERT_TRUE(nvml);
  // One fan of processor 0 and three of processor 1 give four empty entries.
  EXPECT_THAT(read_gpu_fans(*nvml), ElementsAre(std::nullopt, std::nullopt, std::nullopt, std::nullopt));
  const auto messages = logs->messages();
  EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const std::string& m) {
    return m.starts_with("Companion: NVML has no nvmlDeviceGetFanSpeedRPM: ");
  }));
}

TEST(GpuFansTest, NoNvmlNoFans) {
  brivane_log::ScopedLogCapture logs;
  EXPECT_FALSE(gpu_fans(std::vector<std::filesystem::path>{"/nonexistent"}));
  const auto records = logs->records();
  // The absent library is logged once, under the fans' own target and not kNvmlTarget.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].target, "brivane_core::companion::readings::platform::fans");
  EXPECT_EQ(records[0].message, "Companion: NVML is not here: libnvidia-ml.so.1: no system library folder holds it");
}

}  // namespace
}  // namespace brivane_core::companion::readings

/*
 * Checks list_gpus and sample_gpus against scripted adapters, scripted counters and a fake NVML
 * library. A test fills adapters.adapters, scripts the counters when it needs values, calls list()
 * for a set and passes that to sample(), which makes the priming collection and the first one with
 * records. Failures are injected through status fields on the adapters or calls on pdh, and log
 * captures confirm the ones that are swallowed.
 */
#include "core/src/companion/readings/gpu.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "core/log-file/src/capturing_logger.h"
#include "platform/testing/fake_nvml.h"
#include "platform/testing/scripted_graphics_adapters.h"
#include "platform/testing/scripted_pdh.h"

namespace brivane_core::companion::readings {
namespace {

using brivane_platform::AdapterLuid;
using brivane_platform::PdhArrayItem;
using brivane_platform::testing::FakeNvml;
using brivane_platform::testing::ScriptedAdapter;
using brivane_platform::testing::ScriptedCounterSample;
using brivane_platform::testing::ScriptedGraphicsAdapters;
using brivane_platform::testing::ScriptedPdh;
namespace nt = brivane_platform::nt;
namespace adapter_type = brivane_platform::adapter_type;

constexpr std::uint64_t kGiB = 1ull << 30;
const std::string kEngines(kGpuEngineUtilizationPath);
const std::string kMemory(kGpuDedicatedUsagePath);

// The high part of the LUID is 0, so a low part of 4 is named luid_0x00000000_0x00000004 in the
// counters. Adapters made without an address share bus 1, device 0, so tests that match NVML
// devices pass their own.
ScriptedAdapter adapter(std::uint32_t low, std::u16string name, std::uint64_t memory = 8 * kGiB,
                        brivane_platform::AdapterAddress address = {1, 0, 0}) {
  ScriptedAdapter a;
  a.luid = AdapterLuid{low, 0};
  a.description = std::move(name);
  a.dedicated_video_memory = memory;
  a.address = address;
  return a;
}

class GpuTest : public ::testing::Test {
 protected:
  ReadingResult<GpuSet> list(std::vector<std::filesystem::path> folders = {}) {
    return list_gpus(adapters, pdh, folders);
  }

  // Scripts one collection's counters: the engine instances and the memory instances.
  void counters(std::vector<PdhArrayItem> engines, std::vector<PdhArrayItem> memory) {
    // One scripted sample per counter path is enough for several collections: the priming one
    // returns before it reads either array.
    ScriptedCounterSample engine_sample;
    engine_sample.items = std::move(engines);
    pdh.sample(kEngines, std::move(engine_sample));
    ScriptedCounterSample memory_sample;
    memory_sample.items = std::move(memory);
    pdh.sample(kMemory, std::move(memory_sample));
  }

  // The second collection's records (the first one primes).
  std::vector<Gpu> sample(GpuSet& set) {
    auto primed = sample_gpus(set);
    EXPECT_TRUE(primed && !*primed) << "the first collection gives nothing yet";
    auto sampled = sample_gpus(set);
    EXPECT_TRUE(sampled) << sampled.error();
    // On failure an empty list comes back instead of a dereferenced empty value, so the caller's
    // size check fails cleanly.
    return sampled && *sampled ? **sampled : std::vector<Gpu>{};
  }

  ScriptedGraphicsAdapters adapters;
  ScriptedPdh pdh;
};

TEST_F(GpuTest, OnlyAdaptersThatRenderInHardwareAreKept) {
  ScriptedAdapter software = adapter(1, u"Microsoft Basic Render Driver");
  // Both flags are set, so the software flag alone has to rule this adapter out.
  software.flags = adapter_type::kRenderSupported | adapter_type::kSoftwareDevice;
  ScriptedAdapter display_only = adapter(2, u"Display only");
  display_only.flags = adapter_type::kDisplaySupported;
  adapters.adapters = {software, display_only};
  EXPECT_EQ(list().error(), "D3DKMT lists no graphics processor that renders");
  // The scripted handles count up from 100 in list order.
  EXPECT_EQ(adapters.closed, (std::vector<std::uint32_t>{100, 101})) << "every adapter is closed";

  ScriptedAdapter unknown_type = adapter(3, u"Unknown");
  // A failed type query drops just this adapter; the list itself still succeeds with the card
  // after it.
  unknown_type.type_status = nt::kNotSupported;
  adapters.adapters = {software, unknown_type, adapter(4, u"Card")};
  brivane_log::ScopedLogCapture logs;
  auto set = list();
  ASSERT_TRUE(set) << set.error();
  ASSERT_EQ(set->adapters.size(), 1u);
  EXPECT_EQ(set->adapters[0].name, "Card");
  EXPECT_EQ(set->adapters[0].luid_name, "luid_0x00000000_0x00000004");
  // The log line gives the query type in decimal and the status in hexadecimal.
  EXPECT_TRUE(logs->has(brivane_log::Level::Debug, "Companion: D3DKMTQueryAdapterInfo 15 failed with 0xc00000bb"));
}

TEST_F(GpuTest, EnumerationFailuresAndAShrinkingList) {
  adapters.adapters = {adapter(1, u"One"), adapter(2, u"Two")};
  // count_status fails the first enumeration call and fill_status the second. Both errors have the
  // same wording, so the differing status codes tell which call failed.
  adapters.count_status = nt::kInvalidParameter;
  EXPECT_EQ(list().error(), "D3DKMTEnumAdapters2 failed with 0xc000000d");
  adapters.count_status = nt::kSuccess;
  adapters.fill_status = nt::kBufferTooSmall;
  EXPECT_EQ(list().error(), "D3DKMTEnumAdapters2 failed with 0xc0000023");

  // One adapter went away between the two calls: the smaller count holds.
  adapters.fill_status = nt::kSuccess;
  adapters.filled = 1;
  auto set = list();
  ASSERT_TRUE(set);
  ASSERT_EQ(set->adapters.size(), 1u);
  EXPECT_EQ(set->adapters[0].name, "One");
}

TEST_F(GpuTest, NamesComeFromTheDescriptionElseTheRegistry) {
  ScriptedAdapter described = adapter(1, u"  NVIDIA GeForce RTX 3080 \t");
  ScriptedAdapter undescribed = adapter(2, u"");
  // The query itself fails here, which leaves the name empty and leads to the registry.
  undescribed.description_status = nt::kNotSupported;
  undescribed.adapter_string = u"AMD Radeon RX 6800";
  // This query succeeds, but trimming leaves nothing, so the registry is asked as well. Its empty
  // answer is accepted.
  ScriptedAdapter blank = adapter(3, u"   ");
  blank.adapter_string = u"";  // the name even when it is empty
  ScriptedAdapter unnamed = adapter(4, u"");
  unnamed.registry_status = nt::kNotFound;                        // no name at all: not kept
  ScriptedAdapter full = adapter(5, std::u16string(4096, u'x'));  // fills its buffer without a NUL
  // A lone high surrogate, which must become U+FFFD, the bytes EF BF BD in UTF-8.
  ScriptedAdapter broken = adapter(6, std::u16string(u"GPU \xD800 One"));
  adapters.adapters = {described, undescribed, blank, unnamed, full, broken};

  brivane_log::ScopedLogCapture logs;
  auto set = list();
  ASSERT_TRUE(set);
  // Six adapters went in; only the one whose registry query failed is gone, so later indexes move
  // down by one.
  ASSERT_EQ(set->adapters.size(), 5u);
  EXPECT_EQ(set->adapters[0].name, "NVIDIA GeForce RTX 3080");
  EXPECT_EQ(set->adapters[1].name, "AMD Radeon RX 6800");
  EXPECT_EQ(set->adapters[2].name, "");
  EXPECT_EQ(set->adapters[3].name, std::string(4096, 'x'));
  EXPECT_EQ(set->adapters[4].name, "GPU \xEF\xBF\xBD One");
  EXPECT_TRUE(logs->has(brivane_log::Level::Debug, "Companion: D3DKMTQueryAdapterInfo 65 failed with 0xc00000bb"));
  EXPECT_TRUE(logs->has(brivane_log::Level::Debug, "Companion: D3DKMTQueryAdapterInfo 8 failed with 0xc0000225"));
  EXPECT_TRUE(logs->has(brivane_log::Level::Debug,
                        "Companion: the graphics processors are [\"NVIDIA GeForce RTX 3080\", \"AMD Radeon RX 6800\", "
                        "\"\", \"" +
                            std::string(4096, 'x') + "\", \"GPU \xEF\xBF\xBD One\"]"));
}

TEST_F(GpuTest, MemorySizeAndAddressAreLeftOutWhenNotGiven) {
  // The query succeeds with a size of 0 here and fails for the next adapter; both must end without
  // a value.
  ScriptedAdapter no_memory = adapter(1, u"Integrated", 0);
  ScriptedAdapter no_segments = adapter(2, u"Other");
  no_segments.segments_status = nt::kNotSupported;
  no_segments.address_status = nt::kNotSupported;
  adapters.adapters = {no_memory, no_segments, adapter(3, u"Card", 4 * kGiB, {7, 3, 0})};
  auto set = list();
  ASSERT_TRUE(set);
  EXPECT_EQ(set->adapters[0].memory_total, std::nullopt);
  EXPECT_EQ(set->adapters[1].memory_total, std::nullopt);
  EXPECT_EQ(set->adapters[1].pci_address, std::nullopt);
  EXPECT_EQ(set->adapters[2].memory_total, 4 * kGiB);
  // Bus 7 and device 3 are kept, and the third number of the address is left out.
  EXPECT_EQ(set->adapters[2].pci_address, (std::pair<std::uint32_t, std::uint32_t>{7, 3}));
}

TEST_F(GpuTest, TheCountersAndNvmlOpenWithTheSet) {
  adapters.adapters = {adapter(1, u"Card")};
  // A counter that cannot be added fails the whole set, unlike NVML, whose absence below is only
  // logged.
  pdh.fail_add(kMemory, brivane_platform::pdh::kCstatusNoObject);
  EXPECT_EQ(list().error(), "\\GPU Adapter Memory(*)\\Dedicated Usage failed with 0xc0000bb8");

  // A fresh library, because pdh still has the failure scripted above.
  ScriptedPdh fine;
  brivane_log::ScopedLogCapture logs;
  auto set = list_gpus(adapters, fine, std::vector<std::filesystem::path>{"/nonexistent"});
  ASSERT_TRUE(set);
  EXPECT_FALSE(set->nvml);
  // Opening the set makes no collection, so priming is left to the first sample.
  EXPECT_FALSE(set->query.primed);
  EXPECT_TRUE(logs->has(brivane_log::Level::Debug,
                        "Companion: NVML is not here: libnvidia-ml.so.1: no system library folder holds it"));
}

// On the first card 30 and 25 add up to 55 on engine 0, although one name writes A1B2 and the
// other a1b2. Engine 1 has 40, the NaN engine is skipped, and the name without a LUID is ignored
// even with its 99, so the largest sum is 55.
TEST_F(GpuTest, LoadIsTheLargestEngineSumOverItsProcesses) {
  adapters.adapters = {adapter(0xa1b2, u"Card"), adapter(0xc3, u"Idle")};
  counters(
      {
          {u"pid_100_luid_0x00000000_0x0000A1B2_phys_0_eng_0_engtype_3D", 0, 30.0},
          {u"pid_200_luid_0x00000000_0x0000a1b2_phys_0_eng_0_engtype_3D", 0, 25.0},
          {u"pid_100_luid_0x00000000_0x0000A1B2_phys_0_eng_1_engtype_Copy", 0, 40.0},
          {u"pid_300_luid_0x00000000_0x0000A1B2_phys_0_eng_2_engtype_VideoDecode", 0, std::nan("")},
          {u"no luid here", 0, 99.0},
      },
      {});
  auto set = list();
  ASSERT_TRUE(set);
  const auto gpus = sample(*set);
  ASSERT_EQ(gpus.size(), 2u);
  EXPECT_EQ(gpus[0].load, 55.0);
  EXPECT_EQ(gpus[1].load, 0.0) << "no engine instance: 0, not absent";
}

// The first card adds 1 GiB, 2 GiB from an instance named in upper case, and 0 for the negative
// value, which makes 3 GiB. The second card has an instance but no known size, and the third a
// size but no instance.
TEST_F(GpuTest, DedicatedMemoryInUseIsSummedPerAdapter) {
  adapters.adapters = {adapter(1, u"Card"), adapter(2, u"No size", 0), adapter(3, u"Unused")};
  counters({}, {
                   {u"luid_0x00000000_0x00000001_phys_0", 0, static_cast<double>(kGiB)},
                   {u"LUID_0X00000000_0X00000001_phys_1", 0, static_cast<double>(2 * kGiB)},
                   {u"luid_0x00000000_0x00000001_phys_2", 0, -5.0},
                   {u"luid_0x00000000_0x00000002_phys_0", 0, static_cast<double>(kGiB)},
               });
  auto set = list();
  ASSERT_TRUE(set);
  const auto gpus = sample(*set);
  ASSERT_EQ(gpus.size(), 3u);
  EXPECT_EQ(gpus[0].memory_used, 3 * kGiB);
  EXPECT_EQ(gpus[0].memory_total, 8 * kGiB);
  EXPECT_EQ(gpus[1].memory_used, std::nullopt) << "a size of 0 gives neither value";
  EXPECT_EQ(gpus[1].memory_total, std::nullopt);
  EXPECT_EQ(gpus[2].memory_used, std::nullopt) << "no instance: no value";
  EXPECT_EQ(gpus[2].memory_total, 8 * kGiB);
}

TEST_F(GpuTest, NvidiaDataGoesToTheAdapterAtItsAddressOnDomainZero) {
  FakeNvml nvml;
  FakeNvmlScript script = brivane_platform::testing::fake_nvml_script(3);
  // Each entry starts with domain, bus and device. Power is scripted in milliwatts, so the 180'250
  // of the next entry is read as 180.25 watts.
  script.devices[0] = {1, 4, 0, 0, 0, 0, 71, 0, 250'500, 0, 1, 0, 1000, 0, 0, 0};  // domain 1
  script.devices[1] = {0, 4, 0, 0, 0, 0, 65, 0, 180'250, 0, 1, 0, 1000, 0, 0, 0};
  script.devices[2] = {0, 9, 0, 0, 0, 5, 0, 5, 0, 0, 1, 0, 1000, 0, 0, 0};  // no temperature, no power
  nvml.script(script);
  // The silent adapter does match the device on bus 9, so its missing values come from that device
  // and not from a failed match. No device is on bus 5.
  adapters.adapters = {adapter(1, u"On domain 1's address", kGiB, {4, 0, 0}), adapter(2, u"Silent", kGiB, {9, 0, 0}),
                       adapter(3, u"Not NVIDIA", kGiB, {5, 0, 0})};
  ScriptedAdapter no_address = adapter(4, u"No address");
  no_address.address_status = nt::kNotSupported;
  adapters.adapters.push_back(no_address);
  // Empty arrays still count as a good collection, so the records appear without any instance.
  counters({}, {});

  auto set = list(nvml.folders());
  ASSERT_TRUE(set);
  ASSERT_TRUE(set->nvml);
  const auto gpus = sample(*set);
  ASSERT_EQ(gpus.size(), 4u);
  // The first device on bus 4 is on domain 1; the one on domain 0 is the adapter's.
  EXPECT_EQ(gpus[0].temp, 65.0);
  EXPECT_EQ(gpus[0].power, 180.25);
  EXPECT_EQ(gpus[1].temp, std::nullopt);
  EXPECT_EQ(gpus[1].power, std::nullopt);
  EXPECT_EQ(gpus[2].temp, std::nullopt);
  EXPECT_EQ(gpus[3].temp, std::nullopt);

  // Only a device on domain 1 at the adapter's address: no NVIDIA data.
  script.count = 1;
  // The devices are read again at every sample, so the new script reaches the set that is already
  // open.
  nvml.script(script);
  // Called directly because the set is primed by now; sample() would expect an empty first result.
  auto again = sample_gpus(*set);
  ASSERT_TRUE(again && *again);
  EXPECT_EQ((**again)[0].temp, std::nullopt);
  EXPECT_EQ((**again)[0].power, std::nullopt);
}

TEST_F(GpuTest, ACounterFailureFailsTheSampleAndKeepsTheSet) {
  adapters.adapters = {adapter(1, u"Card")};
  counters({{u"pid_1_luid_0x00000000_0x00000001_phys_0_eng_0_engtype_3D", 0, 12.5}}, {});
  auto set = list();
  ASSERT_TRUE(set);
  pdh.fail_next_collect(brivane_platform::pdh::kNoData);
  EXPECT_EQ(sample_gpus(*set).error(), "PdhCollectQueryData failed with 0x800007d5");
  EXPECT_FALSE(set->query.primed) << "a failed collection primes nothing";
  // The failure hits one collection only. sample() then still sees an empty priming result before
  // the record, which shows that the same set goes on working.
  const auto gpus = sample(*set);
  ASSERT_EQ(gpus.size(), 1u);
  EXPECT_EQ(gpus[0].load, 12.5);
}

}  // namespace
}  // namespace brivane_core::companion::readings

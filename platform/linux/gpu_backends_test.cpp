/*
 * Tests the Linux graphics code against a made-up machine: a fixture supplies the proc, sys and
 * dev trees, and a fake NVML library supplies what the NVIDIA card reports. The first tests list
 * the cards, look names up in the PCI database and put the adapter queries to them. The counter
 * tests then collect twice with a clock they move by hand, changing the clients' busy figures in
 * between, so each expected percentage follows from two known samples. Adapters and counter
 * instances are tied together by the card's number, which appears as the LUID in both.
 */
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "platform/linux/drm_devices.h"
#include "platform/linux/gpu_counters.h"
#include "platform/linux/graphics_adapters_linux.h"
#include "platform/linux/linux_pdh.h"
#include "platform/linux/pci_ids.h"
#include "platform/testing/fake_nvml.h"
#include "platform/testing/gpu_fixture.h"
#include "platform/utf16.h"

namespace brivane_platform::linux_backend {
namespace {

using testing::FakeNvml;
using testing::GpuFixture;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

constexpr std::uint64_t kGiB = 1ull << 30;

// An NVIDIA card at 0000:01:00.0, busy 42 %, with 3 GiB of 10 GiB in use.
FakeNvmlScript nvidia_card() {
  // The script starts with one device; its bus number is what places it at the NVIDIA card's
  // address.
  FakeNvmlScript script = testing::fake_nvml_script(1);
  script.devices[0].bus = 1;
  script.devices[0].utilization_gpu = 42;
  script.devices[0].memory_total = 10 * kGiB;
  script.devices[0].memory_used = 3 * kGiB;
  return script;
}

// The span is taken whole, with whatever follows the text in the field, so callers compare through
// c_str(), which ends at the first zero.
std::string text(std::span<const char16_t> units) {
  return utf8_from_utf16(std::u16string_view(units.data(), units.size()));
}

TEST(DrmCardsTest, ListsEachCardWithItsNodesDriverAndAddress) {
  GpuFixture machine;
  const auto cards = list_drm_cards(machine.roots());
  // The four cards cover the cases that differ: a PCI card with displays, a PCI card without, a
  // software driver, and a card with no device link.
  ASSERT_EQ(cards.size(), 4u);
  EXPECT_EQ(cards[0].driver, "amdgpu");
  EXPECT_EQ(cards[0].render_node, "renderD128");
  EXPECT_TRUE(cards[0].has_connectors);
  EXPECT_EQ(cards[0].pci, (PciLocation{0, 3, 0, 0}));
  EXPECT_EQ(cards[0].vendor_id, 0x1002u);
  EXPECT_EQ(cards[0].device_id, 0x73bfu);
  EXPECT_FALSE(is_software_card(cards[0]));
  EXPECT_EQ(cards[1].driver, "nvidia");
  EXPECT_FALSE(cards[1].has_connectors);
  EXPECT_EQ(cards[2].driver, "vgem");
  EXPECT_EQ(cards[2].pci, std::nullopt);
  // The two software cards qualify in different ways: this one by its driver, the next by having
  // no device folder.
  EXPECT_TRUE(is_software_card(cards[2]));
  EXPECT_TRUE(cards[3].device.empty());
  EXPECT_TRUE(is_software_card(cards[3]));

  // The fields are hexadecimal: bus af is 175 and device 1f is 31. A domain other than zero shows
  // that it is read too.
  EXPECT_EQ(parse_pci_location("0001:af:1f.7"), (PciLocation{1, 0xaf, 0x1f, 7}));
  EXPECT_EQ(parse_pci_location("vgem"), std::nullopt);
}

TEST(PciIdsTest, NamesDevicesOfTheDatabase) {
  GpuFixture machine;
  // The first file does not exist, so the name can be found only if the search goes on to the next
  // one.
  const std::vector<std::filesystem::path> files{"/nonexistent/pci.ids", machine.pci_ids()};
  EXPECT_EQ(pci_device_name(files, 0x1002, 0x73bf),
            "Advanced Micro Devices, Inc. [AMD/ATI] Navi 21 [Radeon RX 6800/6800 XT / 6900 XT]");
  EXPECT_EQ(pci_device_name(files, 0x10de, 0x2206), std::nullopt) << "a device the database does not list";
  // In pci.ids a subsystem line is indented by two tabs and a device line by one, so the search
  // has to tell the two depths apart.
  EXPECT_EQ(pci_device_name(files, 0x1002, 0x0e3a), std::nullopt) << "a subsystem is not a device";
  // Class lines carry a C before their number, and their entries are indented like devices, so a
  // careless match could take one for a vendor.
  EXPECT_EQ(pci_device_name(files, 0x0003, 0x0000), std::nullopt) << "device classes are not vendors";
}

TEST(LinuxGraphicsAdaptersTest, AnswersTheAdapterQueriesFromSysfsThePciIdsAndNvml) {
  GpuFixture machine;
  FakeNvml nvml;
  nvml.script(nvidia_card());
  auto adapters = make_linux_graphics_adapters({machine.roots(), {machine.pci_ids()}, nvml.folders()});

  std::uint32_t count = 0;
  // Called with no room, the query gives only the number of adapters; the second call fills
  // entries of that size.
  ASSERT_EQ(adapters->enum_adapters2({}, count), nt::kSuccess);
  ASSERT_EQ(count, 4u);
  std::vector<EnumeratedAdapter> entries(count);
  ASSERT_EQ(adapters->enum_adapters2(entries, count), nt::kSuccess);
  // The card's number stands in the first field of the LUID, and the other is zero.
  EXPECT_EQ(entries[1].luid, (AdapterLuid{1, 0}));

  std::vector<std::uint32_t> flags(count);
  for (std::uint32_t i = 0; i < count; ++i)
    ASSERT_EQ(adapters->query_adapter_type(entries[i].handle, flags[i]), nt::kSuccess);
  // Rendering goes with a render node and display with connectors: card 0 has both, card 1 only
  // the node.
  EXPECT_EQ(flags[0], adapter_type::kRenderSupported | adapter_type::kDisplaySupported);
  EXPECT_EQ(flags[1], adapter_type::kRenderSupported);
  EXPECT_EQ(flags[2], adapter_type::kRenderSupported | adapter_type::kSoftwareDevice);
  // Without a device link card 3 is software, and it is not expected to render either.
  EXPECT_EQ(flags[3], adapter_type::kSoftwareDevice);

  DriverDescription description;
  ASSERT_EQ(adapters->query_driver_description(entries[0].handle, description), nt::kSuccess);
  EXPECT_EQ(text(description).c_str(),
            std::string("Advanced Micro Devices, Inc. [AMD/ATI] Navi 21 [Radeon RX 6800/6800 XT / 6900 XT]"));
  // The database does not list this card's device, so there is no description to give.
  EXPECT_EQ(adapters->query_driver_description(entries[1].handle, description), nt::kNotFound);
  AdapterRegistryInfo registry;
  ASSERT_EQ(adapters->query_registry_info(entries[1].handle, registry), nt::kSuccess);
  // The registry text still identifies such a card, by its driver and its vendor and device ids.
  EXPECT_EQ(text(registry.adapter_string).c_str(), std::string("nvidia 10de:2206"));
  ASSERT_EQ(adapters->query_registry_info(entries[3].handle, registry), nt::kSuccess);
  // With neither a driver nor ids, the card's own name is what remains.
  EXPECT_EQ(text(registry.adapter_string).c_str(), std::string("card3"));

  SegmentSizes sizes;
  ASSERT_EQ(adapters->query_segment_sizes(entries[0].handle, sizes), nt::kSuccess);
  // This is 16368 MiB, slightly less than 16 GiB, so a rounded figure would not pass.
  EXPECT_EQ(sizes.dedicated_video_memory_size, 17163091968u);
  ASSERT_EQ(adapters->query_segment_sizes(entries[1].handle, sizes), nt::kSuccess);
  EXPECT_EQ(sizes.dedicated_video_memory_size, 10 * kGiB) << "from NVML";
  ASSERT_EQ(adapters->query_segment_sizes(entries[2].handle, sizes), nt::kSuccess);
  // A software card has no memory of its own, and the query succeeds with zero rather than
  // failing.
  EXPECT_EQ(sizes.dedicated_video_memory_size, 0u);

  AdapterAddress address;
  ASSERT_EQ(adapters->query_adapter_address(entries[0].handle, address), nt::kSuccess);
  EXPECT_EQ(address.bus_number, 3u);
  // The software card has no PCI location, so the query is refused instead of answering with an
  // address of zeros.
  EXPECT_EQ(adapters->query_adapter_address(entries[2].handle, address), nt::kNotSupported);

  EXPECT_EQ(adapters->close_adapter(entries[0].handle), nt::kSuccess);
  // Closing ends the handle's validity for queries and for a second close alike.
  EXPECT_EQ(adapters->query_adapter_type(entries[0].handle, flags[0]), nt::kInvalidParameter) << "closed";
  EXPECT_EQ(adapters->close_adapter(entries[0].handle), nt::kInvalidParameter);
}

// The graphics counters through the counter layer, over two collections one second apart.
class GpuCountersTest : public ::testing::Test {
 protected:
  // Returns the values of a counter by instance name. The array is asked for twice, first with no
  // room to learn the count and then with room for it; a count of zero with success means no
  // instances and ends early. Instances whose own status is not success are left out, so a test
  // sees them as absent, not as zero. The format flag for no cap keeps values above 100 from being
  // cut.
  std::map<std::string, double> items(PdhQuery& query, PdhCounter counter) {
    std::uint32_t count = 0;
    std::map<std::string, double> out;
    PdhStatus size = query.get_formatted_counter_array(counter, pdh::kFmtDouble | pdh::kFmtNoCap100, count, {});
    if (size == pdh::kSuccess && count == 0) return out;
    EXPECT_EQ(size, pdh::kMoreData);
    std::vector<PdhArrayItem> all(count);
    EXPECT_EQ(query.get_formatted_counter_array(counter, pdh::kFmtDouble | pdh::kFmtNoCap100, count, all),
              pdh::kSuccess);
    for (const auto& item : all) {
      if (item.cstatus == pdh::kSuccess) out[utf8_from_utf16(item.name)] = item.value;
    }
    return out;
  }

  GpuFixture machine;
  FakeNvml nvml;
  // The counter library gets a function that reads this by reference, so moving it changes the
  // time of the next collection.
  std::chrono::steady_clock::time_point now{std::chrono::seconds(1000)};
};

TEST_F(GpuCountersTest, EngineUtilisationPerProcessAndTheBusyPercentOfCardsWithoutClients) {
  nvml.script(nvidia_card());
  // The braces hold the folders to find NVML in and the clock to read.
  auto library = make_linux_pdh(machine.roots(), {nvml.folders(), [&] { return now; }});
  std::unique_ptr<PdhQuery> query;
  ASSERT_EQ(library->open_query(query), pdh::kSuccess);
  PdhCounter engines = 0, memory = 0;
  ASSERT_EQ(query->add_english_counter(u"\\GPU Engine(*)\\Utilization Percentage", engines), pdh::kSuccess);
  ASSERT_EQ(query->add_english_counter(u"\\GPU Adapter Memory(*)\\Dedicated Usage", memory), pdh::kSuccess);

  // The busy times are running totals in nanoseconds. In order they belong to the gfx and compute
  // engines of process 1234 and to the gfx engine of process 1235.
  machine.set_busy(1'000'000'000, 0, 500'000'000);
  ASSERT_EQ(query->collect_query_data(), pdh::kSuccess);
  // The first collection has no interval yet: only the instantaneous busy percentages.
  EXPECT_THAT(items(*query, engines),
              UnorderedElementsAre(Pair("pid_0_luid_0x00000000_0x00000001_phys_0_eng_0_engtype_3D", 42.0)));

  // Engines are numbered by their names on each card: compute, dma, gfx.
  now += std::chrono::seconds(1);
  // One second later the totals have grown by 300, 100 and 250 milliseconds, which gives 30, 10
  // and 25 percent.
  machine.set_busy(1'300'000'000, 100'000'000, 750'000'000);
  ASSERT_EQ(query->collect_query_data(), pdh::kSuccess);
  // Process 1235 also has a copy engine whose time did not move: it is listed with 0, not left
  // out. The NVIDIA card has no clients here, so its own busy figure appears under process id 0.
  EXPECT_THAT(items(*query, engines),
              UnorderedElementsAre(Pair("pid_1234_luid_0x00000000_0x00000000_phys_0_eng_2_engtype_3D", 30.0),
                                   Pair("pid_1234_luid_0x00000000_0x00000000_phys_0_eng_0_engtype_Compute", 10.0),
                                   Pair("pid_1235_luid_0x00000000_0x00000000_phys_0_eng_2_engtype_3D", 25.0),
                                   Pair("pid_1235_luid_0x00000000_0x00000000_phys_0_eng_1_engtype_Copy", 0.0),
                                   Pair("pid_0_luid_0x00000000_0x00000001_phys_0_eng_0_engtype_3D", 42.0)));
  // The first card's figure is 1 GiB; the second is the 3 GiB that the NVML script reports as
  // used.
  EXPECT_THAT(items(*query, memory), UnorderedElementsAre(Pair("luid_0x00000000_0x00000000_phys_0", 1073741824.0),
                                                          Pair("luid_0x00000000_0x00000001_phys_0", 3.0 * kGiB)));
}

TEST_F(GpuCountersTest, AClientThatCountsCyclesIsBusyForItsShareOfTheCyclesThatPassed) {
  // The xe driver's form: busy cycles and the cycles that passed, per engine class.
  std::filesystem::remove_all(machine.roots().proc / "1234");
  // With both of the fixture's clients gone, the process made below is the only one left to count.
  std::filesystem::remove_all(machine.roots().proc / "1235");
  // The descriptor's link says which card the process has open, here the first card's render node;
  // the figures come from the fdinfo file of the same number.
  machine.link("proc/2000/fd/4", "/dev/dri/renderD128");
  // Writes one sample of the client's figures, replacing the last. All three engine classes share
  // one total, while vcs gets busy cycles but no total, so no share can be worked out for it.
  const auto xe = [&](std::uint64_t rcs, std::uint64_t bcs, std::uint64_t ccs, std::uint64_t total) {
    machine.write("proc/2000/fdinfo/4",
                  fmt::format("drm-driver:\txe\ndrm-client-id:\t3\ndrm-cycles-rcs:\t{}\ndrm-total-cycles-rcs:\t{}\n"
                              "drm-cycles-bcs:\t{}\ndrm-total-cycles-bcs:\t{}\ndrm-cycles-ccs:\t{}\n"
                              "drm-total-cycles-ccs:\t{}\ndrm-engine-capacity-ccs:\t2\n"
                              "drm-cycles-vcs:\t5\n",
                              rcs, total, bcs, total, ccs, total));
  };
  auto library = make_linux_pdh(machine.roots(), {{"/nonexistent"}, [&] { return now; }});
  std::unique_ptr<PdhQuery> query;
  ASSERT_EQ(library->open_query(query), pdh::kSuccess);
  PdhCounter engines = 0;
  ASSERT_EQ(query->add_english_counter(u"\\GPU Engine(*)\\Utilization Percentage", engines), pdh::kSuccess);
  // A first sample that does not start at zero, so percentages taken from the totals themselves
  // would come out wrong.
  xe(1000, 0, 0, 19'200'000);
  ASSERT_EQ(query->collect_query_data(), pdh::kSuccess);

  // The clock of the collections does not enter: only the cycles do.
  now += std::chrono::seconds(3);
  // The total grows by 9,600,000 cycles. Of these rcs was busy for 4,800,000, giving 50 percent,
  // and bcs for 960,000, giving 10. ccs was busy for all 9,600,000, but with two engines behind
  // the class that is half its capacity, so 50.
  xe(1000 + 4'800'000, 960'000, 9'600'000, 19'200'000 + 9'600'000);
  ASSERT_EQ(query->collect_query_data(), pdh::kSuccess);
  // Engines by name: bcs, ccs, rcs; vcs has no total and is left out; ccs counts two engines.
  EXPECT_THAT(items(*query, engines),
              UnorderedElementsAre(Pair("pid_2000_luid_0x00000000_0x00000000_phys_0_eng_2_engtype_3D", 50.0),
                                   Pair("pid_2000_luid_0x00000000_0x00000000_phys_0_eng_0_engtype_Copy", 10.0),
                                   Pair("pid_2000_luid_0x00000000_0x00000000_phys_0_eng_1_engtype_Compute", 50.0)));
}

TEST_F(GpuCountersTest, WithoutClientsACardGivesItsDriversBusyPercentage) {
  // The clients that these busy times would belong to are removed next, so the driver's figure is
  // all that the first card has to show.
  machine.set_busy(0, 0, 0);
  std::filesystem::remove_all(machine.roots().proc / "1234");
  std::filesystem::remove_all(machine.roots().proc / "1235");
  auto library = make_linux_pdh(machine.roots(), {{"/nonexistent"}, [&] { return now; }});
  std::unique_ptr<PdhQuery> query;
  ASSERT_EQ(library->open_query(query), pdh::kSuccess);
  PdhCounter engines = 0;
  ASSERT_EQ(query->add_english_counter(u"\\GPU Engine(*)\\Utilization Percentage", engines), pdh::kSuccess);
  // One collection is enough, because this percentage is a momentary figure and needs no earlier
  // sample.
  ASSERT_EQ(query->collect_query_data(), pdh::kSuccess);
  // The 37 percent belongs to the whole card and not to a process, so it is listed under process
  // id 0 and as a single 3D engine.
  EXPECT_THAT(items(*query, engines),
              UnorderedElementsAre(Pair("pid_0_luid_0x00000000_0x00000000_phys_0_eng_0_engtype_3D", 37.0)))
      << "no NVML here: the NVIDIA card tells nothing";
}

TEST(GpuCountersPathsTest, AComputerWithoutCardsHasNoGraphicsObject) {
  testing::TempDir empty;
  // The three folders do not exist, so the search for cards finds nothing, and the library must
  // still open a query.
  auto library = make_linux_pdh({empty / "proc", empty / "sys", empty / "dev"});
  std::unique_ptr<PdhQuery> query;
  ASSERT_EQ(library->open_query(query), pdh::kSuccess);
  PdhCounter counter = 0;
  // With no card, a wildcard path fails as if the object did not exist.
  EXPECT_EQ(query->add_english_counter(u"\\GPU Engine(*)\\Utilization Percentage", counter), pdh::kCstatusNoObject);
  // Naming one instance instead of the wildcard gives a different status on the same computer.
  EXPECT_EQ(query->add_english_counter(u"\\GPU Engine(_Total)\\Utilization Percentage", counter),
            pdh::kCstatusNoInstance);
  // This counter name is refused as such, even though there are no cards for the object either.
  EXPECT_EQ(query->add_english_counter(u"\\GPU Adapter Memory(*)\\Shared Usage", counter), pdh::kCstatusNoCounter);
}

}  // namespace
}  // namespace brivane_platform::linux_backend

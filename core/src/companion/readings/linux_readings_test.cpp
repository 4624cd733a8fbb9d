// The collectors over the Linux backends: on fixture trees of real machines, and on this
// machine itself.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/log-file/src/capturing_logger.h"
#include "core/src/companion/readings/battery.h"
#include "core/src/companion/readings/network.h"
#include "core/src/companion/readings/performance_counters.h"
#include "core/src/companion/readings/presence.h"
#include "core/src/companion/readings/reading_platform.h"
#include "core/src/companion/readings/uptime.h"
#include "core/src/companion/readings/volumes.h"
#include "platform/linux/linux_pdh.h"
#include "platform/linux/linux_presence_sources.h"
#include "platform/linux/linux_system_sources.h"
#include "platform/testing/fixture_tree.h"

namespace brivane_core::companion::readings {
namespace {

namespace linux_backend = brivane_platform::linux_backend;
using brivane_platform::testing::FixtureTree;

const std::filesystem::path kLaptop = brivane_platform::testing::laptop_fixture();
const std::filesystem::path kServer = brivane_platform::testing::server_fixture();

TEST(FixtureReadings, Laptop) {
  // The capture has to exist before the volumes are listed, because the log line checked at the
  // end is written then.
  brivane_log::ScopedLogCapture logs;
  FixtureTree tree(kLaptop);
  auto roots = tree.roots();

  auto memory = read_memory(*linux_backend::make_linux_pdh(roots), *linux_backend::make_linux_memory_status(roots));
  ASSERT_TRUE(memory) << memory.error();
  // The fixture's sizes are in units of 1024 bytes, while the readings are in bytes.
  const std::uint64_t swap = 8388604ull * 1024;
  // Memory in use is the total less what is available: 16303112 - 9871232 = 6431880 KiB. Swap in
  // use is expected as a share of the total turned back into bytes, so the expectation repeats
  // that floating-point calculation and its truncation: 2097152 of 8388604 KiB, about a quarter.
  EXPECT_EQ(*memory, (Memory{(16303112ull - 9871232) * 1024, 16303112ull * 1024,
                             static_cast<std::uint64_t>(swap * ((8388604.0 - 6291452) / 8388604)), swap}));

  EXPECT_EQ(read_battery(*linux_backend::make_linux_power_status(roots)), (Battery{57, false, 180u}));

  auto table = linux_backend::make_linux_interface_table(roots);
  EXPECT_TRUE(network_readable(*table));
  EXPECT_EQ(read_net_bytes(*table), (NetCounters{1234567890ull + 3000, 9876543210ull + 5000}));

  auto store = linux_backend::make_linux_consent_store(roots);
  // Comparing the whole result with true also requires that the reading succeeded; an error would
  // not compare equal.
  EXPECT_EQ(device_in_use(*store, kMicrophone), true);
  EXPECT_EQ(device_in_use(*store, kWebcam), true);

  // Of the fixed volumes only "/" exists on the computer running the test; the others'
  // space cannot be read and they are left out with a line each.
  auto volumes = list_volumes(*linux_backend::make_linux_drives(roots));
  ASSERT_TRUE(volumes) << volumes.error();
  ASSERT_FALSE(volumes->empty());
  EXPECT_EQ(volumes->front().mount, "/");
  for (const auto& volume : *volumes) EXPECT_NE(volume.mount, "/mnt/nas");
  // On a computer that does have /data its space may well be readable, and then no such line is
  // due, so the log is checked only where the path is missing.
  if (!std::filesystem::exists("/data")) {
    EXPECT_TRUE(logs->has(brivane_log::Level::Debug,
                          "Companion: the drive /data cannot be read: No such file or directory (os error 2)"));
  }
}

TEST(FixtureReadings, ServerWithoutBatteryOrSwap) {
  FixtureTree tree(kServer);
  auto roots = tree.roots();
  auto memory = read_memory(*linux_backend::make_linux_pdh(roots), *linux_backend::make_linux_memory_status(roots));
  ASSERT_TRUE(memory) << memory.error();
  EXPECT_EQ(memory->total, 24680704ull * 1024);
  // 24680704 - 23118204 leaves 1562500 KiB in use.
  EXPECT_EQ(memory->used, (24680704ull - 23118204) * 1024);
  // Without swap its share in use would be 0 of 0; both values must come out as plain zeros and
  // the reading must still succeed.
  EXPECT_EQ(memory->swap_total, 0u);
  EXPECT_EQ(memory->swap_used, 0u);

  auto power = linux_backend::make_linux_power_status(roots);
  // Probing treats a missing battery as a successful finding, while reading one treats it as an
  // error. A caller therefore has to probe first to tell a computer without a battery from a
  // failed reading.
  EXPECT_EQ(probe_battery(*power), BatteryState(NoBattery{}));
  EXPECT_EQ(read_battery(*power).error(), "the battery is gone");

  EXPECT_EQ(read_net_bytes(*linux_backend::make_linux_interface_table(roots)), (NetCounters{3120551, 48213421}));
  // Taking the interface away changes the tree for the rest of the test, so the byte counts are
  // checked before this.
  tree.remove("sys/class/net/eth0");
  EXPECT_EQ(network_readable(*linux_backend::make_linux_interface_table(roots)).error(),
            "GetIfTable2 lists no hardware interface");

  auto store = linux_backend::make_linux_consent_store(roots);
  EXPECT_EQ(device_in_use(*store, kMicrophone), false);
  EXPECT_EQ(device_in_use(*store, kWebcam), false);

  auto disks = open_disk_io(*linux_backend::make_linux_pdh(roots));
  ASSERT_TRUE(disks) << disks.error();
  // The kernel counts disk traffic in units of 512 bytes whatever the drive's own sector size, so
  // 5510562 units read are 2821407744 bytes.
  EXPECT_EQ(sample_disk_io(*disks), (DiskCounters{5510562ull * 512, 27783112ull * 512}));
}

TEST(FixtureReadings, ProcessorLoadPrimesThenMeasures) {
  FixtureTree tree(kLaptop);
  auto library = linux_backend::make_linux_pdh(tree.roots());
  auto query = Pdh::open_query(*library, kCpuLoadPaths);
  ASSERT_TRUE(query) << query.error();
  // Both samples must go through this one object, since a load is the difference between two
  // samples.
  PrimedPdh load(std::move(*query));
  auto priming = sample_cpu_load(load);
  ASSERT_TRUE(priming) << priming.error();
  // The first sample has nothing to be compared with. That is a success without a value, not an
  // error.
  EXPECT_FALSE(priming->has_value());
  // Each processor busy for 1 of 4, 2 of 4, 3 of 4 and 4 of 4 ticks since the fixture's line.
  tree.write("proc/stat",
             "cpu  4715 356 584 3705 23 23 0 0 0 0\n"
             "cpu0 1394 280 145 1775 13 15 0 0 0 0\n"
             "cpu1 1314 76 139 629 5 4 0 0 0 0\n"
             "cpu2 1003 0 150 651 3 2 0 0 0 0\n"
             "cpu3 1004 0 150 650 2 2 0 0 0 0\n");
  auto value = sample_cpu_load(load);
  ASSERT_TRUE(value) << value.error();
  ASSERT_TRUE(value->has_value());
  // The processors were busy for 1 + 2 + 3 + 4 = 10 of their 16 ticks together, which is 62.5
  // percent.
  EXPECT_EQ(**value, (CpuLoad{62.5, {25, 50, 75, 100}}));
}

// --- This machine -------------------------------------------------------------------------

std::uint64_t proc_value(const char* file, const char* key) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    // Searching backwards from position 0 can match only at the start of the line. The number
    // parser skips the blanks after the key and stops before the "kB" unit, and the factor turns
    // the value into bytes.
    if (line.rfind(key, 0) == 0) return std::stoull(line.substr(std::strlen(key))) * 1024;
  }
  // An ASSERT macro cannot be used in a function that returns a value, so the failure is recorded
  // here and the test goes on with 0.
  ADD_FAILURE() << key << " not in " << file;
  return 0;
}

// Counts the lines of single processors, such as "cpu0". The summary line has a blank after "cpu"
// and is passed over, and the length is tested before the fourth character is read.
std::size_t processor_lines() {
  std::ifstream in("/proc/stat");
  std::string line;
  std::size_t count = 0;
  while (std::getline(in, line)) count += line.rfind("cpu", 0) == 0 && line.size() > 3 && std::isdigit(line[3]);
  return count;
}

// The values of a running computer are not known beforehand, so they are held to plausible ranges
// and compared with what /proc says directly.
TEST(ThisMachine, CountersAndMemory) {
  const ReadingPlatform system = system_reading_platform();
  auto& pdh = system.pdh;

  auto load_query = Pdh::open_query(*pdh, kCpuLoadPaths);
  ASSERT_TRUE(load_query) << load_query.error();
  PrimedPdh load(std::move(*load_query));
  // This sample primes the query. The next one follows at once, so very little time may lie
  // between them, yet it must give a value within range.
  ASSERT_TRUE(sample_cpu_load(load));
  auto cpu = sample_cpu_load(load);
  // The error may be read only when there is one; a successful but empty result gets its own
  // message.
  ASSERT_TRUE(cpu && cpu->has_value()) << (cpu ? "nothing yet" : cpu.error());
  EXPECT_GE((*cpu)->total, 0);
  EXPECT_LE((*cpu)->total, 100);
  EXPECT_EQ((*cpu)->cores.size(), processor_lines());
  for (double core : (*cpu)->cores) {
    EXPECT_GE(core, 0);
    EXPECT_LE(core, 100);
  }

  auto clock_query = Pdh::open_query(*pdh, kCpuClockPaths);
  if (clock_query) {
    PrimedPdh clock(std::move(*clock_query));
    ASSERT_TRUE(sample_cpu_clock(clock));
    auto mhz = sample_cpu_clock(clock);
    ASSERT_TRUE(mhz && mhz->has_value()) << (mhz ? "nothing yet" : mhz.error());
    EXPECT_GT((*mhz)->average_mhz, 0);
    // The upper bound would catch a mistake in units: 3 GHz given in kHz would be 3000000.
    EXPECT_LT((*mhz)->average_mhz, 10000);
    EXPECT_EQ((*mhz)->cores_mhz.size(), processor_lines());
  } else {
    // Only a processor whose kernel gives no frequency at all.
    EXPECT_EQ(clock_query.error(), "\\Processor Information(*)\\Processor Frequency failed with 0xc0000bb9");
  }

  auto disks = open_disk_io(*pdh);
  ASSERT_TRUE(disks) << disks.error();
  auto first = sample_disk_io(*disks);
  auto second = sample_disk_io(*disks);
  ASSERT_TRUE(first && second);
  // The counters only grow, and they may stay equal when no disk is used between the two samples.
  EXPECT_GE(second->read, first->read);
  EXPECT_GE(second->written, first->written);

  auto memory = read_memory(*pdh, *system.memory);
  ASSERT_TRUE(memory) << memory.error();
  // The totals hold still while the test runs and can be compared exactly. The amounts in use
  // change from moment to moment, so they are only bounded.
  EXPECT_EQ(memory->total, proc_value("/proc/meminfo", "MemTotal:"));
  EXPECT_EQ(memory->swap_total, proc_value("/proc/meminfo", "SwapTotal:"));
  EXPECT_LE(memory->used, memory->total);
  EXPECT_GT(memory->used, 0u);
  EXPECT_LE(memory->swap_used, memory->swap_total);
}

TEST(ThisMachine, NetworkBatteryVolumesUptime) {
  const ReadingPlatform system = system_reading_platform();
  auto& table = system.interfaces;
  // A container may have no hardware interface. That passes, but only with exactly this error, so
  // any other failure is still noticed.
  if (auto readable = network_readable(*table); readable) {
    auto bytes = read_net_bytes(*table);
    ASSERT_TRUE(bytes) << bytes.error();
  } else {
    EXPECT_EQ(readable.error(), "GetIfTable2 lists no hardware interface");
  }

  auto battery = probe_battery(*system.power);
  ASSERT_TRUE(battery) << battery.error();
  // A computer without a battery passes too; the range applies only when a status was given.
  if (const auto* status = std::get_if<BatteryStatus>(&*battery)) {
    EXPECT_GE(status->percent, 0);
    EXPECT_LE(status->percent, 100);
  }

  auto volumes = list_volumes(*system.drives);
  ASSERT_TRUE(volumes) << volumes.error();
  for (const auto& volume : *volumes) {
    EXPECT_GT(volume.total, 0u) << volume.mount;
    EXPECT_LE(volume.used, volume.total) << volume.mount;
  }

  auto clock = runtime::system_clock();
  auto& ticks = system.ticks;
  auto boot = boot_time_ms(*clock, *ticks);
  ASSERT_TRUE(boot) << boot.error();
  double uptime_s = 0;
  std::ifstream("/proc/uptime") >> uptime_s;
  // Boot time is the present less the uptime: at 1000000 ms with 600.25 s of uptime it would be
  // 399750 ms. The clock and the uptime are read at slightly different moments, which the
  // tolerance of one second allows for.
  const double expected = static_cast<double>(clock->unix_ms()) - uptime_s * 1000;
  EXPECT_NEAR(static_cast<double>(*boot), expected, 1000);
  // Handing in the boot time just found makes read_uptime keep it, although working it out afresh
  // could differ by some milliseconds.
  std::optional<std::int64_t> previous = *boot;
  auto uptime = read_uptime(*clock, *ticks, previous);
  ASSERT_TRUE(uptime) << uptime.error();
  EXPECT_EQ(uptime->booted_at, *boot);  // the same within the stickiness window
}

TEST(ThisMachine, Presence) {
  const ReadingPlatform system = system_reading_platform();
  auto& store = system.consent_store;
  // Whether a device is in use depends on the computer, so the test asks only that the question
  // can be answered.
  EXPECT_TRUE(device_in_use(*store, kMicrophone).has_value());
  EXPECT_TRUE(device_in_use(*store, kWebcam).has_value());

  auto clock = runtime::system_clock();
  std::optional<std::int64_t> idle_since;
  auto idle = presence_idle(PresenceSources{*system.last_input, *system.ticks, *system.session, *clock}, idle_since);
  if (idle) {
    if (idle->idle_since) {
      // Idleness must have begun at least 60 seconds ago. The clock is read again after the
      // reading, which can only move this limit later, so the delay cannot fail the check.
      EXPECT_LE(*idle->idle_since, clock->unix_ms() - 60000);
    }
  } else {
    // Without a display or a logind session (a build machine, a container) neither answers.
    EXPECT_THAT(idle.error(), ::testing::AnyOf(::testing::StartsWith("GetLastInputInfo failed: "),
                                               ::testing::StartsWith("the session's state is not given: ")));
  }
}

}  // namespace
}  // namespace brivane_core::companion::readings

/*
 * Runs the memory, interface, power and drive backends against copies of two machines' kernel
 * files, a laptop and a server, and compares exact results. A test builds its own fixture tree,
 * passes the tree's roots to a factory, then rewrites or removes files to reach the next case.
 * Several tests keep one source across such edits, so they also check that a later query sees the
 * changed files. The free-space checks are the exception: they depend on the file systems of the
 * machine running the test.
 */
#include "platform/linux/linux_system_sources.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/testing/fixture_tree.h"
#include "platform/utf16.h"

namespace brivane_platform::linux_backend {
namespace {

using ::testing::ElementsAre;
using testing::FixtureTree;

const std::filesystem::path kLaptop = brivane_platform::testing::laptop_fixture();
const std::filesystem::path kServer = brivane_platform::testing::server_fixture();

// The files count in KiB, hence the factor 1024 in the expected byte values.
TEST(LinuxMemoryStatus, MemoryAndTheCommitLimitWithAndWithoutSwap) {
  FixtureTree laptop(kLaptop);
  auto status = make_linux_memory_status(laptop.roots())->global_memory_status();
  ASSERT_TRUE(status) << status.error().text;
  EXPECT_EQ(status->total_phys, 16303112ull * 1024);
  EXPECT_EQ(status->avail_phys, 9871232ull * 1024);
  // Memory plus 8388604 KiB of swap; the server has no swap, so there the limit must equal the
  // memory exactly.
  EXPECT_EQ(status->total_page_file, (16303112ull + 8388604) * 1024);

  FixtureTree server(kServer);
  status = make_linux_memory_status(server.roots())->global_memory_status();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->total_phys, 24680704ull * 1024);
  EXPECT_EQ(status->total_page_file, status->total_phys);

  // Without meminfo the call has to fail with the system's code and text rather than report zeros.
  server.remove("proc/meminfo");
  status = make_linux_memory_status(server.roots())->global_memory_status();
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().code, ENOENT);
  EXPECT_EQ(status.error().text, "No such file or directory (os error 2)");
}

TEST(LinuxInterfaceTable, HardwareInterfacesAreThoseWithADevice) {
  FixtureTree laptop(kLaptop);
  auto rows = make_linux_interface_table(laptop.roots())->get_if_table2();
  ASSERT_TRUE(rows);
  std::vector<std::tuple<std::string, bool, std::uint64_t, std::uint64_t>> seen;
  for (const auto& row : *rows) {
    EXPECT_FALSE(row.filter_interface);
    seen.emplace_back(row.alias, row.hardware_interface, row.in_octets, row.out_octets);
  }
  // ElementsAre also checks the order, so the rows must come sorted by name. docker0 and lo are
  // virtual and have no device link; the octet counts above 32 bits, such as 9876543210, show that
  // nothing is truncated.
  EXPECT_THAT(seen, ElementsAre(std::tuple("docker0", false, 123456u, 654321u),
                                std::tuple("enp0s31f6", true, 5000u, 3000u), std::tuple("lo", false, 777777u, 777777u),
                                std::tuple("wlp0s20f3", true, 9876543210u, 1234567890u)));

  laptop.remove("sys/class/net");
  auto missing = make_linux_interface_table(laptop.roots())->get_if_table2();
  ASSERT_FALSE(missing);
  // This interface reports a bare number as its error, with no text beside it.
  EXPECT_EQ(missing.error(), static_cast<std::uint32_t>(ENOENT));
}

TEST(LinuxPowerStatus, ASystemBatteryOnItsOwnPower) {
  FixtureTree laptop(kLaptop);
  // The same source serves all the steps below, so the later queries go through supplies and files
  // it has kept from the first one.
  auto source = make_linux_power_status(laptop.roots());
  auto status = source->get_system_power_status();
  ASSERT_TRUE(status) << status.error().text;
  // 28.5 of 50 Wh at 9.5 W: 57 % and three hours; the mouse's battery is not the computer's.
  EXPECT_EQ(status->ac_line_status, power::kAcOffline);
  // 57 lies between the low and high limits, and a discharging battery has no flag of its own, so
  // nothing is set.
  EXPECT_EQ(status->battery_flag, 0);
  EXPECT_EQ(status->battery_life_percent, 57);
  EXPECT_EQ(status->battery_life_time, 10800u);

  laptop.write("sys/class/power_supply/BAT0/status", "Charging\n");
  laptop.write("sys/class/power_supply/AC/online", "1\n");
  // 40 of 50 Wh is 80 %, above the limit of 66 for the high flag.
  laptop.write("sys/class/power_supply/BAT0/energy_now", "40000000\n");
  status = source->get_system_power_status();
  EXPECT_EQ(status->ac_line_status, power::kAcOnline);
  EXPECT_EQ(status->battery_flag, power::kBatteryCharging | power::kBatteryHigh);
  EXPECT_EQ(status->battery_life_percent, 80);
  // The draw is still in the fixture, but a time left is computed only while discharging.
  EXPECT_EQ(status->battery_life_time, power::kLifeTimeUnknown);

  // A driver that gives only the capacity, and no line supply at all.
  laptop.write("sys/class/power_supply/BAT0/status", "Discharging\n");
  // With these gone neither energy nor charge is complete, so the percent has to come from
  // capacity and the time cannot be computed.
  for (const char* file : {"energy_now", "energy_full", "power_now"}) {
    laptop.remove(std::string("sys/class/power_supply/BAT0/") + file);
  }
  // Both line supplies have to go: one left in the listing would decide the line state, and the
  // battery's status would not be consulted.
  laptop.remove("sys/class/power_supply/AC");
  laptop.remove("sys/class/power_supply/ucsi-source-psy-USBC000:001");
  laptop.write("sys/class/power_supply/BAT0/capacity", "4\n");
  status = source->get_system_power_status();
  // Derived from "Discharging" alone, as no line is listed any more.
  EXPECT_EQ(status->ac_line_status, power::kAcOffline);
  EXPECT_EQ(status->battery_flag, power::kBatteryLow | power::kBatteryCritical);
  EXPECT_EQ(status->battery_life_percent, 4);
  EXPECT_EQ(status->battery_life_time, power::kLifeTimeUnknown);

  // The last source for a percent is removed, so the value must be reported as unknown and not as
  // 0.
  laptop.remove("sys/class/power_supply/BAT0/capacity");
  EXPECT_EQ(source->get_system_power_status()->battery_life_percent, power::kPercentUnknown);
}

// Covers both units a driver may use, since power and current are each read as a magnitude. Read
// with its sign, the draw would be below zero and the time would come out unknown.
TEST(LinuxPowerStatus, ADrawGivenNegativeWhileDischargingCountsByItsSize) {
  FixtureTree laptop(kLaptop);
  auto source = make_linux_power_status(laptop.roots());
  // 28.5 Wh at 9.5 W as the fixture has it, the draw with a minus sign: three hours.
  laptop.write("sys/class/power_supply/BAT0/power_now", "-9500000\n");
  auto status = source->get_system_power_status();
  ASSERT_TRUE(status) << status.error().text;
  EXPECT_EQ(status->battery_life_time, 10800u);

  // A driver that counts charge: 2.85 Ah at -0.95 A.
  for (const char* file : {"energy_now", "energy_full", "power_now"}) {
    // Energy is preferred when complete, so it has to be removed before the charge values are
    // used.
    laptop.remove(std::string("sys/class/power_supply/BAT0/") + file);
  }
  laptop.write("sys/class/power_supply/BAT0/charge_now", "2850000\n");
  laptop.write("sys/class/power_supply/BAT0/charge_full", "5000000\n");
  laptop.write("sys/class/power_supply/BAT0/current_now", "-950000\n");
  status = source->get_system_power_status();
  ASSERT_TRUE(status) << status.error().text;
  // 2.85 of 5 Ah is 57 %, and 2.85 Ah at 0.95 A lasts 3 hours, the same results as with energy.
  EXPECT_EQ(status->battery_life_percent, 57);
  EXPECT_EQ(status->battery_life_time, 10800u);
}

TEST(LinuxPowerStatus, NoSystemBattery) {
  // The missing directory is not an error here: the query succeeds and reports that there is no
  // battery.
  FixtureTree server(kServer);  // no power-supply class at all
  auto status = make_linux_power_status(server.roots())->get_system_power_status();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->battery_flag, power::kNoSystemBattery);

  FixtureTree laptop(kLaptop);
  laptop.remove("sys/class/power_supply/BAT0");  // the mouse's battery stays
  status = make_linux_power_status(laptop.roots())->get_system_power_status();
  EXPECT_EQ(status->battery_flag, power::kNoSystemBattery);
  // The laptop's lines are listed and offline, and that is reported as it stands; online is
  // assumed only where no line is listed.
  EXPECT_EQ(status->ac_line_status, power::kAcOffline);
}

TEST(LinuxDrives, LocalAndNetworkVolumesOncePerFileSystemWithTheirTypes) {
  FixtureTree laptop(kLaptop);
  auto drives = make_linux_drives(laptop.roots());
  auto roots = drives->logical_drive_strings();
  ASSERT_TRUE(roots) << roots.error().text;
  std::vector<std::pair<std::string, DriveType>> seen;
  // The type is asked with the UTF-16 root exactly as the listing returned it; the conversion only
  // makes the comparison readable.
  for (const auto& root : *roots) seen.emplace_back(utf8_from_utf16(root), drives->drive_type(root));
  // The bind mount of a folder of / is / again; proc, sysfs and tmpfs are no drives.
  EXPECT_THAT(
      seen, ElementsAre(std::pair("/", DriveType::Fixed), std::pair("/boot/efi", DriveType::Fixed),
                        std::pair("/data", DriveType::Fixed), std::pair("/media/ana/USB STICK", DriveType::Removable),
                        std::pair("/mnt/nas", DriveType::Remote), std::pair("/snap/core22/1033", DriveType::Unknown)));
  // Mounted, yet not a drive, so it is answered like a path that is no root at all.
  EXPECT_EQ(drives->drive_type(u"/proc"), DriveType::NoRootDir);

  // Space comes from the mounted file system itself: "/" exists here, the fixture's EFI
  // partition does not.
  auto space = drives->disk_free_space(u"/");
  ASSERT_TRUE(space) << space.error().text;
  EXPECT_GT(space->total_bytes, 0u);
  // What the caller may use can be less than what is free, because file systems may reserve blocks
  // for root.
  EXPECT_LE(space->free_bytes_available, space->total_free_bytes);
  auto efi = drives->disk_free_space(u"/boot/efi");
  // Checked only where the machine running the test has no such folder; elsewhere the call may
  // well succeed.
  if (!std::filesystem::exists("/boot/efi")) {
    ASSERT_FALSE(efi);
    EXPECT_EQ(efi.error().code, ENOENT);
  }
}

TEST(LinuxDrives, ServerWithOneDisk) {
  FixtureTree server(kServer);
  auto drives = make_linux_drives(server.roots());
  auto roots = drives->logical_drive_strings();
  ASSERT_TRUE(roots);
  EXPECT_THAT(*roots, ElementsAre(u"/"));
  EXPECT_EQ(drives->drive_type(u"/"), DriveType::Fixed);

  // Removed after a successful listing on the same object, so the next call must report the loss
  // instead of repeating the earlier answer.
  server.remove("proc/self/mountinfo");
  auto missing = drives->logical_drive_strings();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ENOENT);
}

}  // namespace
}  // namespace brivane_platform::linux_backend

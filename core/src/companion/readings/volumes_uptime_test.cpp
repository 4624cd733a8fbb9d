/*
 * Checks the volume list and the boot time against scripted drives, ticks and a clock set by hand,
 * so no result depends on the machine that runs the tests. The volume tests fill a list of roots
 * with a type and a space answer per root, then look at the returned volumes, the roots asked for
 * space and the log. The uptime tests move the clock and the ticks separately, because the boot
 * time is the difference between the two.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/log-file/src/capturing_logger.h"
#include "core/src/companion/readings/uptime.h"
#include "core/src/companion/readings/volumes.h"
#include "platform/testing/scripted_sources.h"

namespace brivane_core::companion::readings {
namespace {

using brivane_platform::DiskFreeSpace;
using brivane_platform::DriveType;
using brivane_platform::OsError;
using brivane_platform::testing::ScriptedDrives;
using brivane_platform::testing::ScriptedTickCount;
using ::testing::ElementsAre;

// Used space is the total less what the user may still take: C has 1000 - 400 = 600 used, although
// 600 bytes are free in all. D reports 2000 available of 1000, and its used space stops at 0
// instead of going negative.
TEST(Volumes, FixedVolumesInOrderWithWhatTheUserCannotUseCountedAsUsed) {
  brivane_log::ScopedLogCapture logs;
  ScriptedDrives drives;
  drives.add_fixed(u"C:\\", {.free_bytes_available = 400, .total_bytes = 1000, .total_free_bytes = 600});
  // An empty root gives neither a volume nor a space query.
  drives.roots->push_back(u"");
  drives.roots->push_back(u"E:\\");
  drives.types[u"E:\\"] = DriveType::Removable;
  drives.roots->push_back(u"Z:\\");
  drives.types[u"Z:\\"] = DriveType::Remote;
  drives.roots->push_back(u"R:\\");
  drives.types[u"R:\\"] = DriveType::Ramdisk;
  drives.add_fixed(u"D:\\", {.free_bytes_available = 2000, .total_bytes = 1000, .total_free_bytes = 2000});
  drives.roots->push_back(u"F:\\");
  drives.types[u"F:\\"] = DriveType::Fixed;
  drives.space[u"F:\\"] = std::unexpected(OsError{21, "The device is not ready. (os error 21)"});

  auto volumes = list_volumes(drives);
  ASSERT_TRUE(volumes) << volumes.error();
  EXPECT_THAT(*volumes, ElementsAre(DiskSpace{"C:\\", 600, 1000}, DiskSpace{"D:\\", 0, 1000}));
  // Only fixed volumes are asked for their space.
  EXPECT_THAT(drives.space_asked, ElementsAre(u"C:\\", u"D:\\", u"F:\\"));
  EXPECT_TRUE(logs->has(brivane_log::Level::Debug,
                        "Companion: the drive F:\\ cannot be read: The device is not ready. (os error 21)"));
  // The failed drive's line is the first one captured, and its target differs from the namespace
  // of the function called.
  EXPECT_EQ(logs->records().at(0).target, "brivane_core::companion::readings::platform::storage");
}

TEST(Volumes, ListFailureAndNoVolume) {
  ScriptedDrives drives;
  auto none = list_volumes(drives);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  // The same scripted source now fails as a whole, which is an error that names the system call,
  // unlike the empty list above.
  drives.roots = std::unexpected(OsError{13, "Permission denied (os error 13)"});
  EXPECT_EQ(list_volumes(drives).error(), "GetLogicalDriveStringsW failed: Permission denied (os error 13)");
}

TEST(Uptime, BootTimeIsTheWallClockLessTheTicks) {
  runtime::ManualClock clock(1'700'000'000'000);
  ScriptedTickCount ticks;
  ticks.ticks = 3'600'000;
  // 1,700,000,000,000 - 3,600,000 ms, so one hour of ticks puts the boot an hour before the clock.
  EXPECT_EQ(boot_time_ms(clock, ticks), 1'699'996'400'000);

  clock.set_unix_ms(-5);
  auto before = boot_time_ms(clock, ticks);
  ASSERT_FALSE(before);
  EXPECT_THAT(before.error(), ::testing::StartsWith("the clock is before 1970: "));
}

// A new boot time replaces the previous one once they differ by 2000 ms or more; below that the
// previous one is given again, so small clock corrections do not show as a reboot.
TEST(Uptime, BootTimeStaysWithinTwoSecondsAndMovesBeyond) {
  runtime::ManualClock clock(1'700'000'000'000);
  ScriptedTickCount ticks;
  ticks.ticks = 1'000'000;
  std::optional<std::int64_t> previous = boot_time_ms(clock, ticks).value();
  const std::int64_t boot = *previous;

  struct Step {
    std::int64_t clock_moved_by;  // besides the ticks, which keep pace with time
    std::int64_t expected;
  };
  // The moves add up: the computed boot time is 1000, 1999, 2000 and then -58000 ms from the first
  // one. The second step shows that the distance is taken from the value kept, not from the last
  // one computed.
  const Step steps[] = {
      {1000, boot},             // clock set 1 s ahead: still the same boot time
      {999, boot},              // 1999 ms away from the one given: kept
      {1, boot + 2000},         // 2000 ms: the new value
      {-60'000, boot - 58000},  // a minute back
  };
  for (const auto& step : steps) {
    // Clock and ticks both gain 10 s, which cancels out in the difference and leaves the step's
    // own move as the sole change.
    clock.advance(std::chrono::seconds(10));
    ticks.ticks += 10'000;
    clock.set_unix_ms(clock.unix_ms() + step.clock_moved_by);
    auto uptime = read_uptime(clock, ticks, previous);
    ASSERT_TRUE(uptime) << uptime.error();
    EXPECT_EQ(uptime->booted_at, step.expected) << step.clock_moved_by;
    // The caller's value is updated in place and carries the state from one reading to the next.
    EXPECT_EQ(previous, step.expected);
  }

  // A failure leaves the previous value alone.
  clock.set_unix_ms(-1);
  EXPECT_FALSE(read_uptime(clock, ticks, previous));
  EXPECT_EQ(previous, boot - 58000);

  std::optional<std::int64_t> none;
  clock.set_unix_ms(1'700'000'100'000);
  // Without a previous value there is nothing to compare with, so the computed time is given as it
  // is.
  EXPECT_EQ(read_uptime(clock, ticks, none)->booted_at, 1'700'000'100'000 - static_cast<std::int64_t>(ticks.ticks));
}

}  // namespace
}  // namespace brivane_core::companion::readings

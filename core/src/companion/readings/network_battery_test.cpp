/*
 * Checks the network and battery readings against scripted sources, so that no real interface
 * table or power status is asked. Each test puts an answer, either data or an error, into a
 * source, calls the reading and compares the value or the exact error text. One source may be
 * given a new answer between calls, and the next reading is expected to follow it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/src/companion/readings/battery.h"
#include "core/src/companion/readings/network.h"
#include "platform/testing/scripted_sources.h"

namespace brivane_core::companion::readings {
namespace {

namespace power = brivane_platform::power;
using brivane_platform::InterfaceRow;
using brivane_platform::SystemPowerStatus;
using brivane_platform::testing::ScriptedInterfaceTable;
using brivane_platform::testing::ScriptedPowerStatus;

// Takes the counters as in, then out, the reverse of NetCounters, which holds sent before
// received.
InterfaceRow row(bool hardware, bool filter, std::uint64_t in, std::uint64_t out) {
  return InterfaceRow{"", hardware, filter, in, out};
}

TEST(Network, SumsHardwareInterfacesOnlyWithWrapAround) {
  ScriptedInterfaceTable table;
  table.answer = std::vector{
      row(true, false, 100, 10),                // connected or not, a hardware interface counts
      row(false, false, 1'000'000, 1'000'000),  // loopback, virtual adapters
      row(true, true, 5'000, 5'000),            // a filter over a hardware interface
      row(true, false, UINT64_MAX, 20),
  };
  // Only the first and last rows count. Sent is 10 + 20 = 30; received is 100 + UINT64_MAX, which
  // passes the 64-bit limit and leaves 99.
  auto bytes = read_net_bytes(table);
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(*bytes, (NetCounters{30, 99}));
  EXPECT_TRUE(network_readable(table));
}

TEST(Network, Failures) {
  ScriptedInterfaceTable table;
  // Neither row counts: the first is not hardware, and the second is hardware but also a filter.
  table.answer = std::vector{row(false, false, 1, 1), row(true, true, 1, 1)};
  auto readable = network_readable(table);
  ASSERT_FALSE(readable);
  EXPECT_EQ(readable.error(), "GetIfTable2 lists no hardware interface");
  // Reading without a hardware interface is not a failure: it sums nothing.
  EXPECT_EQ(read_net_bytes(table), (NetCounters{0, 0}));

  // A failing table gives the same text from both functions, with the code written in decimal.
  table.answer = std::unexpected(8u);
  EXPECT_EQ(network_readable(table).error(), "GetIfTable2 failed with 8");
  EXPECT_EQ(read_net_bytes(table).error(), "GetIfTable2 failed with 8");
}

SystemPowerStatus status(std::uint8_t line, std::uint8_t flag, std::uint8_t percent, std::uint32_t seconds_left) {
  SystemPowerStatus s;
  s.ac_line_status = line;
  s.battery_flag = flag;
  s.battery_life_percent = percent;
  s.battery_life_time = seconds_left;
  return s;
}

// Several rows match more than one rule, so they pin the order in which the rules apply as well as
// their results.
TEST(Battery, ProbeRulesInOrder) {
  constexpr auto kUnknownTime = power::kLifeTimeUnknown;
  struct Case {
    std::string_view what;
    SystemPowerStatus status;
    ReadingResult<BatteryState> expected;
  };
  // Flag 255 also contains the 128 bit, so the unknown state has to be recognised before the
  // missing battery. Minutes are whole and rounded down: 3599 s gives 59, while 45 s gives no
  // value rather than 0. They are expected only with line status 0 and no charging bit, which is
  // why 7200 s at line status 255 gives none.
  const Case cases[] = {
      {"unknown flag, though every bit is set", status(1, 255, 50, 100),
       ReadingError("Linux does not know the battery's state")},
      {"no system battery, charge unknown", status(1, 128, 255, kUnknownTime), NoBattery{}},
      {"no system battery with other bits", status(0, 128 | 8, 50, 600), NoBattery{}},
      {"charge unknown", status(0, 1, 255, 600), ReadingError("Linux does not know the battery's charge")},
      {"plugged in and full", status(1, 1, 100, kUnknownTime), BatteryStatus{100, false, std::nullopt}},
      {"plugged in and charging: no minutes even when known", status(1, 8 | 2, 20, 3600),
       BatteryStatus{20, true, std::nullopt}},
      {"charging while off the line", status(0, 8, 20, 3600), BatteryStatus{20, true, std::nullopt}},
      {"on battery, 45 s left", status(0, 4, 1, 45), BatteryStatus{1, false, std::nullopt}},
      {"on battery, 3599 s left", status(0, 2, 10, 3599), BatteryStatus{10, false, 59u}},
      {"on battery, time unknown", status(0, 1, 80, kUnknownTime), BatteryStatus{80, false, std::nullopt}},
      {"line status unknown counts as on power", status(255, 1, 80, 7200), BatteryStatus{80, false, std::nullopt}},
  };
  for (const auto& c : cases) {
    ScriptedPowerStatus source;
    source.answer = c.status;
    EXPECT_EQ(probe_battery(source), c.expected) << c.what;
  }
}

// A missing battery is a valid answer for probe_battery but an error for read_battery. Here 600 s
// becomes 10 minutes.
TEST(Battery, ReadingGivesTheRecordOrTheBatteryIsGone) {
  ScriptedPowerStatus source;
  source.answer = status(0, 1, 77, 600);
  EXPECT_EQ(read_battery(source), (Battery{77, false, 10u}));

  source.answer = status(1, 128, 255, power::kLifeTimeUnknown);
  EXPECT_EQ(read_battery(source).error(), "the battery is gone");

  // Only the text of the system error reaches the message; its code 5 does not.
  source.answer = std::unexpected(brivane_platform::OsError{5, "Permission denied (os error 13)"});
  EXPECT_EQ(read_battery(source).error(), "GetSystemPowerStatus failed: Permission denied (os error 13)");
  EXPECT_EQ(probe_battery(source).error(), "GetSystemPowerStatus failed: Permission denied (os error 13)");
}

TEST(Battery, PercentIsLimitedAndWhole) {
  ScriptedPowerStatus source;
  // A reported charge of 140 is expected to come back as 100.
  source.answer = status(1, 1, 140, power::kLifeTimeUnknown);
  EXPECT_EQ(read_battery(source)->percent, 100);
}

}  // namespace
}  // namespace brivane_core::companion::readings

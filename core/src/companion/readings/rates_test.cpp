/*
 * Checks the rate arithmetic by passing instants directly to rates_since, and the two wrappers
 * through a manually advanced clock. The calls within a test build on each other, because each one
 * leaves its sample in the optional that the next measures against.
 */
#include "core/src/companion/readings/rates.h"

#include <gtest/gtest.h>

#include <limits>

namespace brivane_core::companion::readings {
namespace {

using namespace std::chrono_literals;
using Instant = runtime::Clock::Instant;

TEST(Rates, EachSampleReplacesThePreviousOneAndMeasuresAgainstIt) {
  const Instant t0{1000s};
  std::optional<RateSample> previous;
  EXPECT_EQ(rates_since(previous, t0, 100, 200), std::nullopt);
  EXPECT_EQ(previous, (RateSample{t0, 100, 200}));

  // No time passed: no rate, but the sample is the new one all the same.
  EXPECT_EQ(rates_since(previous, t0, 150, 250), std::nullopt);
  EXPECT_EQ(previous, (RateSample{t0, 150, 250}));

  // 1.5 s, with the fraction counted to the nanosecond.
  EXPECT_EQ(rates_since(previous, t0 + 1500ms, 150 + 3000, 250 + 1), (Rates{2000, 1}));
  // One byte in 0.250000001 s is about 3.99999998 per second and rounds to 4; the second counter
  // stood still.
  EXPECT_EQ(rates_since(previous, t0 + 1500ms + 250'000'001ns, 3150 + 1, 251), (Rates{4, 0}));
}

TEST(Rates, ACounterThatWentBackGivesZeroAndAHugeRateSaturates) {
  const Instant t0{5s};
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::optional<RateSample> previous = RateSample{t0, 5000, 0};
  // The counters are judged separately: the first fell from 5000 to 10, yet the second keeps its
  // 1000 in one second.
  EXPECT_EQ(rates_since(previous, t0 + 1s, 10, 1000), (Rates{0, 1000}));
  // The whole range in a nanosecond.
  previous = RateSample{t0, 0, kMax};
  // The first rate is about 1.8e28 per second, far past 2^64.
  EXPECT_EQ(rates_since(previous, t0 + 1ns, kMax, 0), (Rates{kMax, 0}));
}

TEST(Rates, TheKindsTakeTheirCountersInOrder) {
  runtime::ManualClock clock;
  std::optional<RateSample> net;
  EXPECT_EQ(net_rates(net, clock, {.sent = 10, .received = 20}), std::nullopt);
  clock.advance(2s);
  // Over 2 s, 20 more bytes sent give 10 and 100 more received give 50; the unequal results would
  // expose swapped counters.
  EXPECT_EQ(net_rates(net, clock, {.sent = 30, .received = 120}), (NetRate{10, 50}));

  std::optional<RateSample> disks;
  EXPECT_EQ(disk_io_rates(disks, clock, {.read = 1, .written = 2}), std::nullopt);
  clock.advance(1s);
  EXPECT_EQ(disk_io_rates(disks, clock, {.read = 8, .written = 1002}), (DiskIo{7, 1000}));
}

}  // namespace
}  // namespace brivane_core::companion::readings

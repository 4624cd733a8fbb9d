#include "core/src/companion/reading_schedule.h"

#include <gtest/gtest.h>

namespace brivane_core::companion {
namespace {

using namespace std::chrono_literals;

constexpr Instant kT0 = Instant(std::chrono::hours(1000));

TEST(ReadingSchedule, ANewKindIsDueAtOnceAndComesBackByItsInterval) {
  ReadingSchedule schedule;
  EXPECT_EQ(schedule.next_deadline(), std::nullopt);
  schedule.follow({{ReadingKind::Memory, 1000ms}, {ReadingKind::CpuLoad, 1000ms}}, kT0);
  EXPECT_EQ(schedule.next_deadline(), kT0);
  EXPECT_EQ(schedule.take_due(kT0), (std::vector<ReadingKind>{ReadingKind::CpuLoad, ReadingKind::Memory}));
  EXPECT_EQ(schedule.next_deadline(), kT0 + 1000ms);
  EXPECT_TRUE(schedule.take_due(kT0 + 500ms).empty());
  // Within the early window: taken a little early, and the next due time keeps its pace.
  EXPECT_EQ(schedule.take_due(kT0 + 750ms).size(), 2u);
  EXPECT_EQ(schedule.entries().at(ReadingKind::Memory).next_due, kT0 + 2000ms);
  EXPECT_EQ(schedule.entries().at(ReadingKind::Memory).last_sampled, kT0 + 750ms);
}

TEST(ReadingSchedule, ALateTakeDoesNotCatchUpWithMissedSlots) {
  ReadingSchedule schedule;
  schedule.follow({{ReadingKind::Memory, 1000ms}}, kT0);
  schedule.take_due(kT0);
  schedule.take_due(kT0 + 5000ms);
  EXPECT_EQ(schedule.entries().at(ReadingKind::Memory).next_due, kT0 + 5700ms);
}

TEST(ReadingSchedule, MessagesLeaveAtMostOnceASecondAndGatherWhatFallsDueMeanwhile) {
  ReadingSchedule schedule;
  schedule.follow({{ReadingKind::Memory, 500ms}, {ReadingKind::CpuLoad, 2000ms}}, kT0);
  schedule.take_due(kT0);
  schedule.readings_sent(kT0 + 10ms);
  EXPECT_EQ(schedule.next_deadline(), kT0 + 1010ms);
  EXPECT_EQ(schedule.take_due(kT0 + 1010ms), (std::vector<ReadingKind>{ReadingKind::Memory}));
}

TEST(ReadingSchedule, ANewDemandKeepsTheEarlierDueTimeOfAFollowedKind) {
  ReadingSchedule schedule;
  schedule.follow({{ReadingKind::Memory, 10'000ms}, {ReadingKind::CpuLoad, 1000ms}}, kT0);
  schedule.take_due(kT0);
  schedule.readings_sent(kT0);
  // Memory sampled at T0, due at T0+10 s; the new interval of 2 s makes it due at T0+2 s.
  // Battery is new: due at once. CPU load is no longer followed.
  schedule.follow({{ReadingKind::Memory, 2000ms}, {ReadingKind::Battery, 1000ms}}, kT0 + 500ms);
  EXPECT_EQ(schedule.entries().size(), 2u);
  EXPECT_EQ(schedule.entries().at(ReadingKind::Memory).next_due, kT0 + 2000ms);
  EXPECT_EQ(schedule.entries().at(ReadingKind::Memory).last_sampled, kT0);
  EXPECT_EQ(schedule.entries().at(ReadingKind::Battery).next_due, kT0 + 500ms);
  EXPECT_EQ(schedule.last_readings_at(), kT0);
  // A kind named twice keeps its later entry.
  schedule.follow({{ReadingKind::Battery, 5000ms}, {ReadingKind::Battery, 3000ms}}, kT0 + 600ms);
  EXPECT_EQ(schedule.entries().at(ReadingKind::Battery).every, 3000ms);
}

TEST(ReadingSchedule, NoIntervalIsShorterThanAQuarterSecond) {
  ReadingSchedule schedule;
  schedule.follow({{ReadingKind::Memory, 0ms}}, kT0);
  EXPECT_EQ(schedule.entries().at(ReadingKind::Memory).every, kShortestInterval);
  schedule.take_due(kT0);
  // Nothing was sent, so no spacing applies: still not due again before 250 ms - the window.
  EXPECT_GT(*schedule.next_deadline(), kT0);
}

}  // namespace
}  // namespace brivane_core::companion

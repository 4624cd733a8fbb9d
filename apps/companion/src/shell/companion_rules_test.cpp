/*
 * Checks the rules directly, without a model, as tables of start kinds against account statuses
 * and sensors states.
 */
#include "apps/companion/src/shell/companion_rules.h"

#include <gtest/gtest.h>

#include <vector>

namespace brivane_companion {
namespace {

namespace auth = brivane_core::auth;
using brivane_core::companion::HardwareSensorsState;

TEST(CompanionRules, WelcomeOnNoAccountByStartKindAndPreviousState) {
  const std::optional<auth::AccountStatus> none;
  // The order here is the column order of every `shows` list: index 0 is no earlier state, index 2
  // is NoAccount, which is false in each row. A status added here needs a value in each row, since
  // the loop indexes `shows` up to previous.size().
  const std::vector<std::optional<auth::AccountStatus>> previous = {
      none, auth::Opening{}, auth::NoAccount{}, auth::DeletionScheduled{}, auth::SignedIn{"a", std::nullopt}};
  struct Case {
    StartKind start;
    std::vector<bool> shows;  // for each previous value above
  };
  const std::vector<Case> cases = {
      {StartKind::JustInstalled, {true, true, false, true, true}},
      {StartKind::Plain, {true, true, false, true, true}},
      {StartKind::AtLogin, {false, false, false, true, true}},
      {StartKind::JustUpdated, {false, false, false, true, true}},
      {StartKind::UpdateNotApplied, {false, false, false, true, true}},
  };
  for (const auto& c : cases) {
    for (std::size_t i = 0; i < previous.size(); ++i) {
      EXPECT_EQ(shows_welcome_on_no_account(c.start, previous[i]), c.shows[i])
          << "start " << static_cast<int>(c.start) << ", previous " << i;
    }
  }
}

TEST(CompanionRules, SensorsTurnOnByThemselvesOnlyAfterAnInstallOrAnUpdateThatNeedsIt) {
  using S = HardwareSensorsState;
  EXPECT_FALSE(is_settled(S::Unspecified));
  EXPECT_FALSE(is_settled(S::Checking));
  // Unsupported is a settled answer, although the loop below shows that it turns nothing on.
  EXPECT_TRUE(is_settled(S::Unsupported));
  for (S state : {S::Off, S::NotWorking, S::Outdated})
    EXPECT_TRUE(turns_sensors_on_after_start(StartKind::JustInstalled, state));
  for (S state : {S::On, S::Unsupported, S::OffAfterRestart, S::TurningOn}) {
    EXPECT_FALSE(turns_sensors_on_after_start(StartKind::JustInstalled, state));
  }
  EXPECT_TRUE(turns_sensors_on_after_start(StartKind::JustUpdated, S::Outdated));
  // Off after an update stays off, while the same state after an install gives true above.
  EXPECT_FALSE(turns_sensors_on_after_start(StartKind::JustUpdated, S::Off));
  // Outdated gives true for both an install and an update, so a false here can only come from the
  // start kind.
  for (StartKind start : {StartKind::Plain, StartKind::AtLogin, StartKind::UpdateNotApplied}) {
    EXPECT_FALSE(turns_sensors_on_after_start(start, S::Outdated));
  }
}

}  // namespace
}  // namespace brivane_companion

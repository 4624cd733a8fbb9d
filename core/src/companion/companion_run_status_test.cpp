/*
 * Checks which run states may be started again and when a page tells its subscribers about a
 * state. The first test puts one table of states through both can_run_again and run_status, so the
 * two must agree. The second drives one page and one receiver through a series of publishes, so
 * each expectation depends on the calls before it.
 */
#include "core/src/companion/companion_run_status.h"

#include <gtest/gtest.h>

#include "core/src/companion/companion_run.h"

namespace brivane_core::companion {
namespace {

TEST(CompanionRunStatus, OnlyAStopOfTheUsersOwnMakingMayRunAgain) {
  struct Case {
    CompanionRunState state;
    bool again;
  } cases[] = {
      {Stopped{CoreError::domain(DomainErrorCode::ComputerLimitReached, 409)}, true},
      {Stopped{CoreError::domain(DomainErrorCode::ComputerRemoved, 4001)}, true},
      {Stopped{CoreError::domain(DomainErrorCode::CompanionReplaced, 4002)}, true},
      {Stopped{CoreError::domain(DomainErrorCode::CompanionOutdated, 4000)}, false},
      {Stopped{CoreError::domain(DomainErrorCode::CompanionNotDeployed, 0)}, false},
      {Stopped{CoreError::unauthorized()}, false},
      {Stopped{CoreError()}, false},
      {Retrying{"id", CoreError::domain(DomainErrorCode::ComputerRemoved, 4001), 5}, false},
      {Connecting{}, false},
  };
  // ComputerRemoved may run again inside Stopped but not inside Retrying: the kind of state
  // decides as well as the error code.
  for (const auto& c : cases) {
    EXPECT_EQ(can_run_again(c.state), c.again);
    EXPECT_EQ(run_status(3, c.state).can_run_again, c.again);
  }
}

TEST(CompanionRunStatus, APageNotifiesOnlyWhenItsStatusChanged) {
  CompanionRun page(4);
  auto receiver = page.states().subscribe();
  const Retrying retrying{"id", CoreError::transport(TransportReason::Other), 1000};
  EXPECT_TRUE(page.publish_state(retrying));
  EXPECT_TRUE(receiver.has_changed());
  // Marks the first state as seen; without this, has_changed would still report it after the
  // repeated publish below.
  receiver.borrow_and_update();
  EXPECT_FALSE(page.publish_state(retrying));
  EXPECT_FALSE(receiver.has_changed());
  EXPECT_TRUE(page.publish_state(Retrying{"id", CoreError::transport(TransportReason::Other), 2000}));
  EXPECT_TRUE(page.publish_state(Linked{"id", {{"memory", 1000}, {"cpu.load", 1000}}}));
  // The same two readings in another order count as a change, because the list is compared in
  // sequence.
  EXPECT_TRUE(page.publish_state(Linked{"id", {{"cpu.load", 1000}, {"memory", 1000}}}));
  EXPECT_FALSE(page.publish_state(Linked{"id", {{"cpu.load", 1000}, {"memory", 1000}}}));
  const auto status = page.state();
  EXPECT_EQ(status.page_id, 4u);
  ASSERT_TRUE(status.state);
  EXPECT_TRUE(std::holds_alternative<Linked>(*status.state));
}

}  // namespace
}  // namespace brivane_core::companion

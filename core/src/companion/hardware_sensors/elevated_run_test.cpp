/*
 * Checks run_helper_elevated against a scripted Elevation that decides how each start and wait
 * ends. Starts that fail return at once and run on the test's own thread, while runs that wait go
 * through a second thread so that the test can script their end. The first test shares one
 * ScriptedElevation among its cases, so its count of starts keeps growing.
 */
#include "core/src/companion/hardware_sensors/elevated_run.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/testing/scripted_elevation.h"

namespace brivane_core::companion {
namespace {

using brivane_platform::ElevatedExit;
using brivane_platform::testing::ScriptedElevation;
using Kind = ElevatedOutcome::Kind;

// Runs the blocking call on a thread of its own while `decide` scripts how the run ends.
template <typename Decide>
ElevatedRun run_scripted(ScriptedElevation& elevation, Decide decide, std::chrono::milliseconds limit) {
  ElevatedRun run;
  // The result is written on this thread and read only after the join, so it needs no lock. The
  // script has to end the wait, or the join would hang.
  std::thread caller([&] { run = run_helper_elevated(elevation, "/opt/helper", "install", limit); });
  decide();
  caller.join();
  return run;
}

TEST(RunHelperElevated, TurnsEachEndIntoItsOutcome) {
  ScriptedElevation elevation;
  elevation.fail_next_start({.declined = false, .text = "Permission denied (os error 13)"});
  auto cannot = run_helper_elevated(elevation, "/opt/helper", "install", std::chrono::seconds(300));
  EXPECT_EQ(cannot.outcome, (ElevatedOutcome{Kind::Failed, "the helper cannot run: Permission denied (os error 13)"}));

  elevation.fail_next_start({.declined = true, .text = {}});
  EXPECT_EQ(run_helper_elevated(elevation, "/opt/helper", "install", std::chrono::seconds(300)).outcome.kind,
            Kind::Declined);

  auto done = run_scripted(
      elevation,
      [&] {
        // The two failed starts above count as well, so this run is the third.
        elevation.wait_for_starts(3);
        elevation.end_run({false, 0});
      },
      std::chrono::seconds(300));
  EXPECT_EQ(done.outcome.kind, Kind::Done);
  EXPECT_EQ(done.still_running, nullptr);

  auto dismissed = run_scripted(
      elevation,
      [&] {
        elevation.wait_for_starts(4);
        // Declined at the end instead of at the start; the flag must win over the code 126.
        elevation.end_run({true, 126});
      },
      std::chrono::seconds(300));
  EXPECT_EQ(dismissed.outcome.kind, Kind::Declined);

  auto untold = run_scripted(
      elevation,
      [&] {
        elevation.wait_for_starts(5);
        // The outcome has a fixed text, so "gone" must not show up in it.
        elevation.fail_wait("gone");
      },
      std::chrono::seconds(300));
  EXPECT_EQ(untold.outcome, (ElevatedOutcome{Kind::Failed, "the helper's end could not be told"}));

  auto timed_out = run_scripted(
      elevation,
      [&] {
        elevation.wait_for_starts(6);
        elevation.time_out_run();
      },
      std::chrono::seconds(300));
  EXPECT_EQ(timed_out.outcome, (ElevatedOutcome{Kind::Failed, "the helper's install did not end within 300s"}));
  // An ASSERT, because the pointer is dereferenced below.
  ASSERT_NE(timed_out.still_running, nullptr);
  elevation.end_run({false, 0});
  // The returned process still follows the run: once its end is scripted, a wait of zero reports
  // the exit.
  EXPECT_EQ(timed_out.still_running->wait_for(std::chrono::milliseconds(0)).value(), (ElevatedExit{false, 0}));
}

TEST(RunHelperElevated, TheLongestWaitIsJustUnderFiftyDays) {
  ScriptedElevation elevation;
  run_scripted(
      elevation,
      [&] {
        elevation.wait_for_starts(1);
        elevation.end_run({false, 0});
      },
      std::chrono::hours(24 * 60));
  // 60 days are 5184000000 ms, which is above the cap, so the wait must be asked for 4294967294
  // ms.
  EXPECT_EQ(elevation.limits(), (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(4294967294)}));
}

}  // namespace
}  // namespace brivane_core::companion

/*
 * Drives the page and its probe against scripted services, driver, pipe and elevation, under a
 * clock the tests move by hand. Probe tests run one look directly. Page tests let the first look
 * end, script what the system will say next, then advance the clock to cause a recheck or end an
 * elevated run to cause the look after a turn. Page tasks run on other threads, so a test waits
 * for a state, a log line or a number of sleepers before its next step; time advanced before a
 * task sleeps does not count towards that sleep.
 */
#include "core/src/companion/hardware_sensors/hardware_sensors.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/log-file/src/capturing_logger.h"
#include "core/src/companion/hardware_sensors/installation.h"
#include "core/src/companion/hardware_sensors/probe.h"
#include "core/src/page/page_registry.h"
#include "platform/testing/scripted_elevation.h"
#include "platform/testing/scripted_sensors_pipe.h"
#include "platform/testing/scripted_services.h"

namespace brivane_core::companion {
namespace {

using brivane_log::Level;
using brivane_platform::ElevatedExit;
using brivane_platform::PipeOpenFailure;
using brivane_platform::ServiceState;
using brivane_platform::testing::ScriptedDriverPresence;
using brivane_platform::testing::ScriptedElevation;
using brivane_platform::testing::ScriptedSensorsPipe;
using brivane_platform::testing::ScriptedServiceManager;
using S = HardwareSensorsState;
using T = HardwareSensorsTurn;

constexpr const char* kHelper = "/opt/BRIVANE/Companion/brivane-sensors";
constexpr const char* kTemperature = R"({"temperature":{"package":45.0,"cores":[44.0]}})";
// Exactly the minimum version, so it counts as current; the tests use 0.1.0 and 0.1.9 for outdated
// helpers.
constexpr const char* kCurrent = R"({"version":{"version":"0.2.0"}})";

// Waits, bounded in real time, for the page's own tasks to reach a condition.
template <typename Condition>
bool eventually(Condition condition) {
  // Up to 10,000 sleeps of at least 1 ms each, so a condition that never comes true fails after
  // ten seconds or more. This is real time and leaves the manual clock alone.
  for (int i = 0; i < 10'000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return condition();
}

// The page and the sensors client share one manual clock, so `sleepers()` counts question limits,
// recheck pauses and lingering polls alike. A test must know which of them it is waiting for.
struct PageFixture : ::testing::Test {
  brivane_log::ScopedLogCapture logs;
  // Two blocking threads let an elevated run go ahead while an installation read is held, which
  // the dropped-look test depends on.
  runtime::Runtime rt{{.worker_threads = 2, .blocking_threads = 2}};
  std::shared_ptr<runtime::ManualClock> clock = std::make_shared<runtime::ManualClock>();
  std::shared_ptr<ScriptedSensorsPipe> pipe = std::make_shared<ScriptedSensorsPipe>();
  std::shared_ptr<ScriptedElevation> elevation = std::make_shared<ScriptedElevation>();
  std::shared_ptr<ScriptedServiceManager> services = std::make_shared<ScriptedServiceManager>();
  std::shared_ptr<ScriptedDriverPresence> driver = std::make_shared<ScriptedDriverPresence>();
  HardwareSensorsSystem system{&rt,       clock,    std::make_shared<sensors::SensorsClient>(pipe, clock),
                               elevation, services, driver};
  PageRegistry<HardwareSensors> registry;

  // Changes the scripts alone; an open page learns of it at its next look.
  void helper_installed_and_current() {
    services->set(std::string(kHelperServiceName), ServiceState::Running);
    pipe->answer("cpu.temp", kTemperature);
    pipe->answer("version", kCurrent);
  }
  void helper_absent() { services->set(std::string(kHelperServiceName), ServiceState::Absent); }

  // Runs one look without a page. The 7 is an arbitrary page id that comes back in the expected
  // log lines.
  std::optional<S> probe() { return rt.block_on(probe_hardware_sensors(7, system)); }

  // The page open and watched, its first look done and its recheck asleep.
  std::pair<std::shared_ptr<HardwareSensors>, PageStateStream<HardwareSensors>> open_looked_at(S expected) {
    auto [page, stream] = registry.open(std::string(kHelper), system);
    page->watch();
    // The state is published before the recheck goes to sleep, so waiting for the state alone is
    // not enough: a test that then advanced the clock could do so too early and its look would not
    // come when expected.
    EXPECT_TRUE(eventually([&] { return page->state().state == expected && clock->sleepers() == 1; }))
        << state_name(page->state().state);
    return {page, std::move(stream)};
  }

  std::string page_line(const std::shared_ptr<HardwareSensors>& page, std::string_view rest) {
    return fmt::format("Hardware sensors page {}: {}", page->id(), rest);
  }
};

// Each row scripts one system and names the state told, or none when the look must leave the page
// as it is.
TEST_F(PageFixture, ALookTellsTheStateFromWhatIsInstalledAndWhatTheHelperAnswers) {
  struct Case {
    const char* name;
    ServiceState service;
    bool driver_entry;
    bool driver_running;
    std::optional<std::string> temperature;  // none: the pipe does not exist
    std::optional<std::string> version;
    std::optional<S> told;
  };
  // The version can outweigh the temperature answer: a helper that needs setup is NotWorking when
  // current but Outdated when it refuses the version question. A refusal and a failed question
  // differ too: with a good temperature, an empty version answer still gives On. A temperature
  // that cannot be read also gives On, since the helper did answer the question.
  const Case cases[] = {
      {"not installed", ServiceState::Absent, false, false, {}, {}, S::Off},
      {"not installed, driver kept", ServiceState::Absent, true, true, {}, {}, S::Off},
      {"driver runs until restart", ServiceState::Absent, false, true, {}, {}, S::OffAfterRestart},
      {"installed, no pipe", ServiceState::Stopped, false, false, std::nullopt, {}, S::NotWorking},
      {"current", ServiceState::Running, true, true, kTemperature, kCurrent, S::On},
      {"cannot read this processor", ServiceState::Running, true, true, R"({"unsupported":{"processor":"other"}})",
       kCurrent, S::On},
      {"unreadable this time", ServiceState::Running, true, true, R"("unreadable")", kCurrent, S::On},
      {"needs setup, current", ServiceState::Running, false, false, R"({"needs_setup":{"setup":"install_pawnio"}})",
       kCurrent, S::NotWorking},
      {"needs setup, tells no version", ServiceState::Running, false, false,
       R"({"needs_setup":{"setup":"install_pawnio"}})", R"("refused")", S::Outdated},
      {"refuses the temperature, old", ServiceState::Running, true, true, R"("refused")",
       R"({"version":{"version":"0.1.0"}})", S::Outdated},
      {"version not told", ServiceState::Running, true, true, kTemperature, "", S::On},
      {"another answer for the version", ServiceState::Running, true, true, kTemperature, R"("counting")", S::On},
      {"another answer to the temperature", ServiceState::Running, true, true, kCurrent, kCurrent, std::nullopt},
      {"the temperature question fails", ServiceState::Running, true, true, "", kCurrent, std::nullopt},
  };
  for (const auto& c : cases) {
    // A new pipe for each row keeps answers and refusals of earlier rows from leaking in. The
    // client holds the pipe it was built with, so it has to be rebuilt as well.
    pipe = std::make_shared<ScriptedSensorsPipe>();
    system.sensors = std::make_shared<sensors::SensorsClient>(pipe, clock);
    services->set(std::string(kHelperServiceName), c.service);
    driver->set(c.driver_entry, c.driver_running);
    if (c.temperature) {
      pipe->answer("cpu.temp", *c.temperature);
    } else {
      pipe->refuse_opens(PipeOpenFailure{PipeOpenFailure::Kind::NotFound, "gone"});
    }
    if (c.version) pipe->answer("version", *c.version);
    EXPECT_EQ(probe(), c.told) << c.name;
  }
}

TEST_F(PageFixture, ALookLogsWhatItCouldNotTell) {
  services->set(std::string(kHelperServiceName), ServiceState::Stopped);
  pipe->refuse_opens(PipeOpenFailure{PipeOpenFailure::Kind::NotFound, "gone"});
  EXPECT_EQ(probe(), S::NotWorking);
  EXPECT_TRUE(logs->has(Level::Debug, "Hardware sensors page 7: the helper is installed and not running"));
  // A helper that is not running is not asked for its version.
  EXPECT_EQ(pipe->opens(), 1u);

  // Lets the pipe open again. The service is still scripted as Stopped, yet the look goes on to
  // ask its questions: whether the helper runs is judged by its pipe, not by the service state.
  pipe->refuse_opens(std::nullopt);
  pipe->answer("cpu.temp", R"({"needs_setup":{"setup":"restricted_pawnio"}})");
  // 0.1.9 is below 0.2.0, so the result is Outdated although the helper also needs setup; both
  // findings are logged.
  pipe->answer("version", R"({"version":{"version":"0.1.9"}})");
  EXPECT_EQ(probe(), S::Outdated);
  EXPECT_TRUE(logs->has(Level::Debug, "Hardware sensors page 7: the helper is installed and needs RestrictedPawnio"));
  EXPECT_TRUE(logs->has(Level::Debug, "Hardware sensors page 7: the helper installed is 0.1.9, older than 0.2.0"));

  // A version answer to the temperature question is well formed but does not match what was asked,
  // so it tells nothing about the state.
  pipe->answer("cpu.temp", kCurrent);
  EXPECT_EQ(probe(), std::nullopt);
  EXPECT_TRUE(
      logs->has(Level::Warn, "Hardware sensors page 7: the helper answered another question to the temperature"));

  // A service manager that fails is not taken as "not installed"; the look tells nothing, so a
  // passing failure cannot show the sensors as Off.
  services->set(std::string(kHelperServiceName), std::unexpected(std::string("systemctl exited with 1")));
  EXPECT_EQ(probe(), std::nullopt);
  EXPECT_TRUE(
      logs->has(Level::Warn, "Hardware sensors page 7: what is installed was not told: systemctl exited with 1"));
}

TEST_F(PageFixture, TheRecheckLooksAgainTenSecondsAfterEachLook) {
  helper_absent();
  auto [page, stream] = open_looked_at(S::Off);
  // Each look asks the service manager once, so the number of questions counts the looks.
  EXPECT_EQ(services->questions(), 1u);
  helper_installed_and_current();
  // Nine seconds leave the 10 s pause one second short, so there is still one look; the next
  // second completes it.
  clock->advance(std::chrono::seconds(9));
  EXPECT_EQ(services->questions(), 1u);
  clock->advance(std::chrono::seconds(1));
  ASSERT_TRUE(eventually([&] { return page->state().state == S::On; }));
  EXPECT_TRUE(logs->has(Level::Info, page_line(page, "the sensors are On")));
  // The stream gives the newest state.
  EXPECT_EQ(rt.block_on(stream.next()), (HardwareSensorsStatus{page->id(), S::On, T::None}));
}

TEST_F(PageFixture, LooksThatTellNothingLeaveThePageChecking) {
  services->set(std::string(kHelperServiceName), ServiceState::Running);
  // The question never gets an answer, so each look ends through the question's limit on the
  // manual clock.
  pipe->hang("cpu.temp");
  auto [page, stream] = registry.open(std::string(kHelper), system);
  page->watch();
  for (int look = 0; look < 3; ++look) {
    // The question's limit, then the pause.
    ASSERT_TRUE(clock->wait_for_sleepers(1));
    clock->advance(sensors::kQuestionLimit);
    // One sleeper could be the question's limit or the recheck pause. No open connection means
    // that the question is over, so the sleeper left is the pause.
    ASSERT_TRUE(eventually([&] { return pipe->open_connections() == 0 && clock->sleepers() == 1; }));
    EXPECT_EQ(page->state().state, S::Checking);
    clock->advance(kRecheckPause);
  }
}

TEST_F(PageFixture, TurningOnRunsTheInstallAndEndsInTheStateTheLookTells) {
  helper_absent();
  auto [page, stream] = open_looked_at(S::Off);
  page->turn(true);
  // Checked without waiting: turn() publishes TurningOn before it returns, while the run itself
  // starts later on another thread.
  EXPECT_EQ(page->state(), (HardwareSensorsStatus{page->id(), S::TurningOn, T::None}));
  ASSERT_TRUE(elevation->wait_for_starts(1));
  // Scripted after the run has started and before it ends, as a real install would do it, so that
  // the look after the run finds the helper.
  helper_installed_and_current();
  elevation->end_run(ElevatedExit{false, 0});
  ASSERT_TRUE(eventually([&] { return page->state().state == S::On; }));
  EXPECT_EQ(page->state().failed_turn, T::None);
  EXPECT_EQ(elevation->starts(), (std::vector<std::pair<std::string, std::string>>{{kHelper, "install"}}));
  // The 300 s limit reaches the elevation in milliseconds.
  EXPECT_EQ(elevation->limits(), (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(300'000)}));
  EXPECT_TRUE(logs->has(Level::Info, page_line(page, "turning the sensors on")));
  EXPECT_TRUE(logs->has(Level::Debug, page_line(page, "asking to run the helper's install as administrator")));
  EXPECT_TRUE(logs->has(Level::Debug, page_line(page, "the helper's install finished")));
  EXPECT_TRUE(logs->has(Level::Info, page_line(page, "the sensors are On")));

  // And off again.
  page->turn(false);
  ASSERT_TRUE(elevation->wait_for_starts(2));
  helper_absent();
  elevation->end_run(ElevatedExit{false, 0});
  ASSERT_TRUE(eventually([&] { return page->state().state == S::Off; }));
  EXPECT_EQ(elevation->starts().back(), (std::pair<std::string, std::string>{kHelper, "uninstall"}));
}

TEST_F(PageFixture, ASecondTurnWhileTurningIsRefused) {
  helper_absent();
  auto [page, stream] = open_looked_at(S::Off);
  page->turn(true);
  ASSERT_TRUE(elevation->wait_for_starts(1));
  // Refusals are decided and logged inside turn(), so the log can be checked at once. Neither
  // direction is queued for later, as the single start at the end shows.
  page->turn(true);
  page->turn(false);
  EXPECT_TRUE(logs->has(Level::Debug, page_line(page, "nothing to turn on while TurningOn")));
  EXPECT_TRUE(logs->has(Level::Debug, page_line(page, "nothing to turn off while TurningOn")));
  elevation->end_run(ElevatedExit{false, 0});
  // The helper is still scripted absent, so this turn ends in a state other than On; the test
  // needs only its end.
  ASSERT_TRUE(eventually([&] { return page->state().state != S::TurningOn; }));
  EXPECT_EQ(elevation->starts().size(), 1u);
}

TEST_F(PageFixture, TurnsThatTheStateDoesNotAllowAreRefused) {
  // The driver's entry is gone but the driver still runs, which together with an absent service
  // gives OffAfterRestart.
  driver->set(false, true);
  helper_absent();
  auto [page, stream] = open_looked_at(S::OffAfterRestart);
  page->turn(true);
  page->turn(false);
  EXPECT_TRUE(logs->has(Level::Debug, page_line(page, "nothing to turn on while OffAfterRestart")));
  EXPECT_TRUE(logs->has(Level::Debug, page_line(page, "nothing to turn off while OffAfterRestart")));
  EXPECT_EQ(page->state().state, S::OffAfterRestart);
  EXPECT_TRUE(elevation->starts().empty());
}

TEST_F(PageFixture, ADeclinedPromptLeavesNoFailedTurn) {
  helper_absent();
  auto [page, stream] = open_looked_at(S::Off);
  // The start itself fails, so there is no run to end. The look after it still brings the page out
  // of TurningOn.
  elevation->fail_next_start({.declined = true, .text = {}});
  page->turn(true);
  // The page was Off before too, but turn() had already set TurningOn when it returned, so Off
  // here means that the turn has ended.
  ASSERT_TRUE(eventually([&] { return page->state().state == S::Off; }));
  EXPECT_EQ(page->state().failed_turn, T::None);
  EXPECT_TRUE(logs->has(Level::Info, page_line(page, "the administrator approval was declined")));
}

TEST_F(PageFixture, AFailedInstallSetsTheFailedTurn) {
  helper_absent();
  auto [page, stream] = open_looked_at(S::Off);
  page->turn(true);
  ASSERT_TRUE(elevation->wait_for_starts(1));
  // The exit code 1 makes this a failed turn. The state still comes from the look, so the page
  // shows Off along with the failure.
  elevation->end_run(ElevatedExit{false, 1});
  ASSERT_TRUE(eventually([&] { return page->state().state == S::Off; }));
  EXPECT_EQ(page->state().failed_turn, T::On);
  EXPECT_TRUE(logs->has(Level::Warn, page_line(page,
                                               "the helper's setup failed: the helper's install exited with 1; "
                                               "setup.log in its install directory says why")));
  // The user may try again.
  page->turn(true);
  // A new turn clears the failure of the last one as soon as it starts.
  EXPECT_EQ(page->state(), (HardwareSensorsStatus{page->id(), S::TurningOn, T::None}));
  ASSERT_TRUE(elevation->wait_for_starts(2));
  elevation->end_run(ElevatedExit{true, 126});
  ASSERT_TRUE(eventually([&] { return page->state().state == S::Off; }));
}

TEST_F(PageFixture, AnInstallThatEndsWithTheSensorsOffIsAFailedTurn) {
  helper_absent();
  auto [page, stream] = open_looked_at(S::Off);
  page->turn(true);
  ASSERT_TRUE(elevation->wait_for_starts(1));
  // Exit code 0 is not enough: the look after it finds the service absent, so the turn On counts
  // as failed.
  elevation->end_run(ElevatedExit{false, 0});
  ASSERT_TRUE(eventually([&] { return page->state().failed_turn == T::On; }));
  EXPECT_EQ(page->state().state, S::Off);
  EXPECT_TRUE(logs->has(Level::Warn, page_line(page, "the helper's setup ended, yet the sensors are Off")));
}

TEST_F(PageFixture, AnInstallWhoseLookTellsNothingCountsAsOn) {
  helper_absent();
  auto [page, stream] = open_looked_at(S::Off);
  page->turn(true);
  ASSERT_TRUE(elevation->wait_for_starts(1));
  // Set after the run has started, so the look that follows it cannot tell what is installed. The
  // clean exit then decides, and the page goes to On instead of staying in TurningOn.
  services->set(std::string(kHelperServiceName), std::unexpected(std::string("systemctl exited with 1")));
  elevation->end_run(ElevatedExit{false, 0});
  ASSERT_TRUE(eventually([&] { return page->state().state == S::On; }));
  EXPECT_EQ(page->state().failed_turn, T::None);
}

TEST_F(PageFixture, ALookBegunBeforeATurnIsDropped) {
  helper_absent();
  auto [page, stream] = open_looked_at(S::Off);
  // The next look sees the helper absent, but is held until after a whole turn.
  services->hold_next(ServiceState::Absent);
  clock->advance(kRecheckPause);
  // The held look must have begun before the turn starts; otherwise it could start with the newer
  // `changes` and would not be out of date.
  ASSERT_TRUE(services->wait_for_held());
  page->turn(true);
  ASSERT_TRUE(elevation->wait_for_starts(1));
  helper_installed_and_current();
  elevation->end_run(ElevatedExit{false, 0});
  ASSERT_TRUE(eventually([&] { return page->state().state == S::On; }));
  // The held look began when `changes` was 0 and now brings Absent, after the turn's start and end
  // have both raised the count. Applied, it would turn On back into Off.
  services->release();
  ASSERT_TRUE(
      eventually([&] { return logs->has(Level::Debug, page_line(page, "a look begun before a change is dropped")); }));
  // The recheck sleeps again once it has dealt with its look, so the state checked next is what
  // the dropped look left behind.
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  EXPECT_EQ(page->state(), (HardwareSensorsStatus{page->id(), S::On, T::None}));
}

TEST_F(PageFixture, ClosingThePageStopsTheRecheckWhileARunningTurnCompletes) {
  helper_absent();
  auto opened = open_looked_at(S::Off);
  // A pointer of the test's own, so the page can still be read after its stream is gone.
  auto page = opened.first;
  page->turn(true);
  ASSERT_TRUE(elevation->wait_for_starts(1));
  { auto closing = std::move(opened.second); }
  // The one sleeper was the recheck's pause, so none left means that the recheck was stopped. The
  // elevated run is not a sleeper and goes on.
  EXPECT_TRUE(eventually([&] { return clock->sleepers() == 0; }));
  helper_installed_and_current();
  elevation->end_run(ElevatedExit{false, 0});
  ASSERT_TRUE(eventually([&] { return page->state().state == S::On; }));
  const std::size_t questions = services->questions();
  // Thirty seconds would bring further looks if the recheck still ran; the unchanged number of
  // questions shows that there are none.
  clock->advance(kRecheckPause * 3);
  std::this_thread::yield();
  EXPECT_EQ(services->questions(), questions);
  EXPECT_EQ(clock->sleepers(), 0u);
}

TEST_F(PageFixture, AHelperThatOutlivesItsLimitKeepsThePageTurningUntilItEnds) {
  helper_absent();
  auto [page, stream] = open_looked_at(S::Off);
  page->turn(true);
  ASSERT_TRUE(elevation->wait_for_starts(1));
  // Reports the limit as passed while the helper runs on, so the turn goes over to polling for its
  // end.
  elevation->time_out_run();
  ASSERT_TRUE(eventually([&] {
    return logs->has(Level::Info,
                     page_line(page, "the helper's install still runs; no other turn starts before it ends"));
  }));
  // Looks and turns find the page turning while the helper runs on.
  for (int i = 0; i < 5; ++i) {
    // The two sleepers are the recheck's pause and the lingering poll. Waiting for both makes sure
    // that each advance of 1 s completes one poll. The five polls here and the one below add up to
    // 6 s, short of the 10 s pause, so the recheck does not look in between.
    ASSERT_TRUE(clock->wait_for_sleepers(2));
    clock->advance(kLingeringPoll);
  }
  page->turn(true);
  EXPECT_TRUE(logs->has(Level::Debug, page_line(page, "nothing to turn on while TurningOn")));
  EXPECT_EQ(page->state().state, S::TurningOn);
  EXPECT_EQ(elevation->starts().size(), 1u);

  helper_installed_and_current();
  elevation->end_run(ElevatedExit{false, 0});
  // The end of the helper is noticed at a poll, so the clock has to move once more before the turn
  // can finish.
  clock->advance(kLingeringPoll);
  ASSERT_TRUE(eventually([&] { return page->state().state == S::On; }));
  // The look finds the sensors On, yet the turn stays marked as failed because the run went past
  // its limit: state and failed turn are told separately.
  EXPECT_EQ(page->state().failed_turn, T::On);
  EXPECT_TRUE(logs->has(Level::Info, page_line(page, "the helper's install has ended")));
  EXPECT_TRUE(logs->has(Level::Warn,
                        page_line(page, "the helper's setup failed: the helper's install did not end within 300s")));
}

}  // namespace
}  // namespace brivane_core::companion

// A companion run over a whole client against the loopback stand-in: registration, the
// WebSocket link over TLS, demands and readings, the keep-alive, the back-off and the
// ends of a run. Every timer of the run is on the fixture's manual clock; the readings are
// taken from scripted doubles.
#include "core/src/client/companion_runs.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>

#include "core/src/client/client_test_fixture.h"
#include "core/src/companion/readings/scripted_readings.h"
#include "core/src/json/value.h"
#include "core/src/storage/computer_id.h"
#include "platform/testing/scoped_env.h"

namespace brivane_core::client {
namespace {

namespace asio = boost::asio;
using brivane_log::Level;
using brivane_standin::Action;
using brivane_standin::LinkMessage;
using companion::CompanionRunState;
using companion::CompanionRunStatus;
using net::testing::eventually;

// Log targets, which logged() compares for equality together with level and text. A line expected
// under kLink is not found when it was written under kCompanion.
constexpr std::string_view kCompanion = "brivane_core::companion";
constexpr std::string_view kLink = "brivane_core::companion::link";
// The order matters: the first test compares this list, element by element, with the members of
// the hello's availability object. A new kind also changes the 19 that the availability test
// expects.
constexpr std::string_view kKinds[] = {
    "cpu.load",      "cpu.clock",  "cpu.temp",          "cpu.power",     "memory",
    "gpu",           "disk.space", "disk.io",           "net.rate",      "battery",
    "uptime",        "fans",       "media.now_playing", "presence.mic",  "presence.camera",
    "presence.idle", "game.fps",   "ai.claude.usage",   "ai.codex.usage"};

// Every status a run's page published, as its stream gave them.
class RunWatch {
 public:
  // Called from the watching task on a runtime thread while the test thread waits. The inner scope
  // releases the mutex before the notification, so a woken waiter does not run straight into a
  // held lock.
  void add(CompanionRunStatus status) {
    {
      std::lock_guard lock(mutex_);
      seen_.push_back(std::move(status));
    }
    changed_.notify_all();
  }

  // Returns a copy, so a test can walk the statuses while the watching task goes on adding. Its
  // size also serves as the `from` of a later wait().
  std::vector<CompanionRunStatus> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

  // The first status since `from` (an index into seen()) that `condition` holds for.
  std::optional<CompanionRunStatus> wait(const std::function<bool(const CompanionRunStatus&)>& condition,
                                         std::size_t from = 0) const {
    // The whole range from `from` is scanned at each wake-up, so a status that arrived before the
    // call counts too. `condition` runs with the mutex held and must not call back into this
    // object. The 10 s are real time, not the manual clock; when they run out, the result is
    // empty.
    std::unique_lock lock(mutex_);
    std::optional<CompanionRunStatus> found;
    changed_.wait_for(lock, std::chrono::seconds(10), [&] {
      for (std::size_t i = from; i < seen_.size(); ++i) {
        if (condition(seen_[i])) {
          found = seen_[i];
          return true;
        }
      }
      return false;
    });
    return found;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<CompanionRunStatus> seen_;
};

// Gives null both when the status has no state yet and when it holds another one. The pointer
// points into `status`, which therefore has to outlive it.
template <typename State>
const State* state_of(const CompanionRunStatus& status) {
  return status.state ? std::get_if<State>(&*status.state) : nullptr;
}

bool is_retrying(const CompanionRunStatus& status) { return state_of<companion::Retrying>(status) != nullptr; }
bool is_stopped(const CompanionRunStatus& status) { return state_of<companion::Stopped>(status) != nullptr; }
// A Linked state with no readings does not match, so waiting for this passes over a link whose
// demand has named nothing that can be given so far.
bool is_linked_with_readings(const CompanionRunStatus& status) {
  const auto* linked = state_of<companion::Linked>(status);
  return linked && !linked->readings.empty();
}

// `entries` goes into the array as it is, so the caller supplies JSON objects with commas between
// them. The doubled braces are fmt's escape for single ones: demand(3,
// R"({"id":"memory","every_ms":2000})") gives
// {"type":"demand","revision":3,"readings":[{"id":"memory","every_ms":2000}]}.
std::string demand(std::uint64_t revision, const std::string& entries) {
  return fmt::format(R"({{"type":"demand","revision":{},"readings":[{}]}})", revision, entries);
}

// Uses EXPECT because gtest's ASSERT macros cannot return from a function that has a result. Text
// that does not parse fails the test and yields a default value.
json::Value parsed(const LinkMessage& message) {
  auto value = json::parse_value(message.data);
  EXPECT_TRUE(value) << message.data;
  return value ? *value : json::Value();
}

class CompanionRunTest : public testing::ClientFixture {
 protected:
  void SetUp() override {
    ClientFixture::SetUp();
    // The doubles share the clock that the client's timers use, so one advance() moves both the
    // run and the time its readings see.
    readings.clock = clock;
    // A battery, so that the send-on-change rule can be seen.
    readings.power->answer =
        brivane_platform::SystemPowerStatus{0, 1, 80, 0, 600, brivane_platform::power::kLifeTimeUnknown};
  }

  // The watching task writes to `watch` through a plain pointer, and abort() does not wait for it
  // to end, so the members may go only once it has finished. A handle that was never given a task
  // has to count as finished too, since one test starts no task.
  void TearDown() override {
    watch_task.abort();
    EXPECT_TRUE(eventually([&] { return watch_task.is_finished(); }));
    ClientFixture::TearDown();
  }

  // Signs account 42 in and starts a run whose statuses `watch` collects.
  void start_run(bool sign_in = true) {
    // Passing false is for a further run on a client that is already signed in; signing in again
    // would store a new session and open the account a second time.
    if (sign_in) signed_in("42");
    auto stream = start_companion_run(client(), companion::CompanionRunRequest{"0.1.2", readings.context()});
    // The task owns the stream, so aborting it also drops the stream, which ends the run as
    // closing the page does. When the stream itself ends, next() gives an empty value and the task
    // returns.
    watch_task = runtime::spawn(runtime.executor(),
                                [stream = std::move(stream), watch = &watch]() mutable -> asio::awaitable<void> {
                                  for (;;) {
                                    auto status = co_await stream.next();
                                    if (!status) co_return;
                                    watch->add(std::move(*status));
                                  }
                                });
  }

  // A computer of account 42 at the stand-in, and stored here as this computer.
  std::string known_computer() {
    brivane_standin::CompanionService::Computer computer;
    computer.account_id = "42";
    computer.name = "Office PC";
    std::string id = standin.companion().add_computer(computer);
    // With an id stored before start_run(), the run asks for that computer's link without
    // registering first. Tests can therefore script "computers/<id>/link" in advance.
    set_kv(computer_id_key("42"), id);
    return id;
  }

  brivane_standin::LinkServer& links() { return standin.companion().links(); }

  // Waits until the run's task sleeps only until `deadline` (nothing else on the clock).
  bool sleeps_until(runtime::Clock::Instant deadline) {
    // Wait for this before advancing the clock. A timer that is set only after the advance would
    // count from the later time and not fire when the test expects it.
    return eventually([&] { return clock->sleepers() >= 1 && clock->next_deadline() == deadline; });
  }
  // Waits until the link loop waits for its next event (its three timers).
  bool loop_waits() {
    // The count is three even when no demand has come or the demand gives nothing. Advance only
    // after this holds, so that a timer the loop is still setting again does not miss the step.
    return eventually([&] { return clock->sleepers() == 3; });
  }

  companion::readings::testing::ScriptedReadings readings;
  // The run takes the name it registers from this variable. A test can put another ScopedEnv on
  // top of it for its own scope.
  brivane_platform::testing::ScopedEnv computer_name{"COMPUTERNAME", "Office PC"};
  RunWatch watch;
  runtime::AbortHandle watch_task;
};

TEST_F(CompanionRunTest, RegistersSendsHelloFirstAndFollowsADemandWithReadingsInOneMessage) {
  // Queued before the run starts, so the demand is there when the link opens. The unknown kind
  // stands between two known ones to show that it alone is dropped and the others keep their
  // order.
  links().queue_demand(demand(7, R"({"id":"memory","every_ms":1000},{"id":"no.such.kind","every_ms":1000},)"
                                 R"({"id":"battery","every_ms":1000})"));
  start_run();
  // The first readings follow the hello and the applied on the same link, so once they are here
  // the three messages checked below have all arrived.
  ASSERT_TRUE(links().wait_for_type("readings", 1));

  // Registered once, with the trimmed name and this system.
  ASSERT_EQ(standin.count("POST", "computers"), 1u);
  auto body = json::parse_value(standin.requests_to("POST", "computers")[0].body);
  ASSERT_TRUE(body);
  EXPECT_EQ(json::write_compact(*body), R"({"name":"Office PC","os":"linux","arch":"x86_64","app_version":"0.1.2"})");
  auto computers = standin.companion().computers_of("42");
  ASSERT_EQ(computers.size(), 1u);
  const std::string id = computers[0].id;
  EXPECT_EQ(kv(computer_id_key("42")), id);

  auto messages = links().messages();
  ASSERT_GE(messages.size(), 3u);
  EXPECT_EQ(messages[0].type, "hello");
  // Kept by value, because parsed() returns a temporary and the string views collected in `kinds`
  // point into this object. The same goes for `first` and `sent` below.
  const auto hello = parsed(messages[0]).as_object();
  std::vector<std::string> keys;
  for (const auto& member : hello) keys.emplace_back(member.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"type", "protocol", "app_version", "availability"}));
  EXPECT_EQ(json::as_u64(hello.at("protocol")), 1u);
  EXPECT_EQ(json::as_string(hello.at("app_version")), "0.1.2");
  std::vector<std::string_view> kinds;
  for (const auto& member : hello.at("availability").as_object()) kinds.push_back(member.key());
  EXPECT_EQ(kinds, std::vector<std::string_view>(std::begin(kKinds), std::end(kKinds)));

  EXPECT_EQ(messages[1].data, R"({"type":"applied","revision":7})");
  const auto first = parsed(messages[2]).as_object();
  // The time of a readings message is the wall clock in milliseconds. It can be compared exactly
  // because the manual clock has not moved since the start.
  EXPECT_EQ(json::as_i64(first.at("at")), clock->unix_ms());
  std::vector<std::string_view> sent;
  for (const auto& member : first.at("readings").as_object()) sent.push_back(member.key());
  EXPECT_EQ(sent, (std::vector<std::string_view>{"memory", "battery"}));
  EXPECT_TRUE(
      logged(Level::Warn, kLink,
             fmt::format("Companion {}: the service asks for no.such.kind, which this version does not know", id)));
  EXPECT_TRUE(logged(Level::Info, kLink,
                     fmt::format("Companion {}: demand 7: memory every 1000 ms, battery every 1000 ms", id)));

  auto linked = watch.wait(is_linked_with_readings);
  ASSERT_TRUE(linked);
  EXPECT_EQ(state_of<companion::Linked>(*linked)->computer_id, id);
  EXPECT_EQ(state_of<companion::Linked>(*linked)->readings,
            (std::vector<companion::ShownReading>{{"memory", 1000}, {"battery", 1000}}));

  // A second later: memory again, the unchanged battery not.
  ASSERT_TRUE(loop_waits());
  clock->advance(std::chrono::seconds(1));
  ASSERT_TRUE(links().wait_for_type("readings", 2));
  auto second = parsed(links().messages_of_type("readings")[1]).as_object();
  EXPECT_TRUE(second.at("readings").as_object().contains("memory"));
  EXPECT_FALSE(second.at("readings").as_object().contains("battery"));

  // A changed battery goes out at once; an unchanged one again only 60 s after it was sent.
  ASSERT_TRUE(loop_waits());
  // Changed while the loop waits, so the new value falls between two ticks and is first seen by
  // the one at 2 s.
  readings.power->answer->battery_life_percent = 79;
  clock->advance(std::chrono::seconds(1));
  ASSERT_TRUE(links().wait_for_type("readings", 3));
  EXPECT_TRUE(
      parsed(links().messages_of_type("readings")[2]).as_object().at("readings").as_object().contains("battery"));
  // The clock now passes the ping ticks at 30 s and 60 s; a ping without an answer would end the
  // link at the tick after it.
  links().answer_pings(true);
  // Goes one second at a time and waits for each message, so that message i is the one sent at i
  // seconds. At second_at = 3 the fourth message is awaited, at 61 the sixty-second. The battery
  // went out at 2 s, so its 60 s end at 62 s, which is one step past this loop.
  for (int second_at = 3; second_at <= 61; ++second_at) {
    ASSERT_TRUE(loop_waits()) << second_at;
    clock->advance(std::chrono::seconds(1));
    ASSERT_TRUE(links().wait_for_type("readings", static_cast<std::size_t>(second_at + 1))) << second_at;
  }
  auto all = links().messages_of_type("readings");
  std::vector<int> with_battery;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (parsed(all[i]).as_object().at("readings").as_object().contains("battery")) with_battery.push_back(int(i));
  }
  // Sent at 0 s, changed at 2 s, unchanged until 62 s.
  EXPECT_EQ(with_battery, (std::vector<int>{0, 2}));
  ASSERT_TRUE(loop_waits());
  clock->advance(std::chrono::seconds(1));
  ASSERT_TRUE(links().wait_for_type("readings", 63));
  EXPECT_TRUE(
      parsed(links().messages_of_type("readings")[62]).as_object().at("readings").as_object().contains("battery"));
}

// Demands are followed in the order they arrive, not by revision: 3 comes after 5 and still takes
// effect. A demand is acknowledged even when none of its kinds can be given, and text that is not
// understood in between is logged without ending the link.
TEST_F(CompanionRunTest, EveryDemandIsAppliedInOrderAndOneNamingNothingGivableIsFollowedAsNothing) {
  const std::string id = known_computer();
  start_run();
  ASSERT_TRUE(links().wait_for_type("hello", 1));
  links().send(demand(5, R"({"id":"no.such.kind","every_ms":1000},{"id":"gpu","every_ms":1000})"));
  links().send("Pong");
  links().send(demand(3, R"({"id":"memory","every_ms":2000})"));
  ASSERT_TRUE(links().wait_for_type("applied", 2));
  const auto applied = links().messages_of_type("applied");
  EXPECT_EQ(applied[0].data, R"({"type":"applied","revision":5})");
  EXPECT_EQ(applied[1].data, R"({"type":"applied","revision":3})");
  EXPECT_TRUE(logged(Level::Info, kLink, fmt::format("Companion {}: demand 5: nothing", id)));
  EXPECT_TRUE(logged(Level::Info, kLink,
                     fmt::format("Companion {}: the service asks for gpu, which this computer cannot give", id)));
  EXPECT_TRUE(logs->mentions(fmt::format("Companion {}: a message from the service was not understood: ", id)));
  auto linked = watch.wait(is_linked_with_readings);
  ASSERT_TRUE(linked);
  EXPECT_EQ(state_of<companion::Linked>(*linked)->readings, (std::vector<companion::ShownReading>{{"memory", 2000}}));
  EXPECT_TRUE(links().wait_for_type("readings", 1));
}

TEST_F(CompanionRunTest, AnAvailabilityChangeIsSentAndTheLastDemandFollowedAgain) {
  const std::string id = known_computer();
  links().queue_demand(demand(2, R"({"id":"ai.codex.usage","every_ms":1000})"));
  start_run();
  ASSERT_TRUE(links().wait_for_type("applied", 1));
  EXPECT_TRUE(logged(Level::Info, kLink, fmt::format("Companion {}: demand 2: nothing", id)));
  // Codex's sessions folder appears: the next 10 s check finds the kind available.
  std::filesystem::create_directories(readings.home / ".codex" / "sessions");
  // The timer for the availability check has to be set before the clock moves 10 s. No new demand
  // is sent afterwards: the run takes up demand 2 again by itself once the kind can be given.
  ASSERT_TRUE(loop_waits());
  clock->advance(std::chrono::seconds(10));
  ASSERT_TRUE(links().wait_for_type("availability", 1));
  auto message = parsed(links().messages_of_type("availability")[0]).as_object();
  EXPECT_EQ(json::as_string(message.at("availability").as_object().at("ai.codex.usage")), "available");
  // The message carries the full list of kinds, not just the one that changed.
  EXPECT_EQ(message.at("availability").as_object().size(), 19u);
  auto linked = watch.wait(is_linked_with_readings);
  ASSERT_TRUE(linked);
  EXPECT_EQ(state_of<companion::Linked>(*linked)->readings,
            (std::vector<companion::ShownReading>{{"ai.codex.usage", 1000}}));
  EXPECT_TRUE(logged(Level::Info, kLink,
                     fmt::format("Companion {}: following the demand as ai.codex.usage every 1000 ms", id)));
}

TEST_F(CompanionRunTest, AnUnansweredPingEndsTheLinkAtTheNextTick) {
  const std::string id = known_computer();
  links().answer_pings(false);
  start_run();
  ASSERT_TRUE(links().wait_for_type("hello", 1));
  ASSERT_TRUE(loop_waits());
  const auto start = clock->now();
  clock->advance(std::chrono::seconds(30));
  // Compared by its raw text, since a ping is the bare word and not a JSON message with a type.
  ASSERT_TRUE(eventually([&] {
    for (const auto& m : links().messages())
      if (m.data == "ping") return true;
    return false;
  }));
  // One unanswered ping does not end the link by itself. At 30 s the ping goes out and the link
  // stays open; at 60 s the next tick finds no answer and gives up with a timeout.
  ASSERT_TRUE(loop_waits());
  EXPECT_EQ(links().links_open(), 1u);
  clock->advance(std::chrono::seconds(30));
  auto retrying = watch.wait(is_retrying);
  ASSERT_TRUE(retrying);
  EXPECT_EQ(state_of<companion::Retrying>(*retrying)->error, CoreError::transport(TransportReason::Timeout));
  EXPECT_EQ(state_of<companion::Retrying>(*retrying)->computer_id, id);
  EXPECT_TRUE(logged(Level::Info, kLink, fmt::format("Companion {}: the service did not answer a ping", id)));
  EXPECT_TRUE(links().wait_until_none_open());
  EXPECT_EQ(clock->now() - start, std::chrono::seconds(60));
}

TEST_F(CompanionRunTest, FailuresInARowBackOffAndOnlyALinkWithADemandResetsTheCount) {
  const std::string id = known_computer();
  // One refusal for each delay in `expected`, so the eighth attempt is the first that reaches the
  // link.
  for (int i = 0; i < 7; ++i) standin.script("GET", "computers/" + id + "/link", Action::reply(500));
  start_run();
  const std::chrono::seconds expected[] = {std::chrono::seconds(1),  std::chrono::seconds(2),  std::chrono::seconds(5),
                                           std::chrono::seconds(10), std::chrono::seconds(20), std::chrono::seconds(30),
                                           std::chrono::seconds(30)};
  std::size_t from = 0;
  for (auto delay : expected) {
    auto retrying = watch.wait(is_retrying, from);
    ASSERT_TRUE(retrying) << delay.count();
    // Moves past the Retrying just found, or the next wait would return it again. No new attempt
    // can start in between, because the clock stands still until the advance below.
    from = watch.seen().size();
    const auto* state = state_of<companion::Retrying>(*retrying);
    EXPECT_EQ(state->error, CoreError::http(500));
    // The delay counts from the moment of the failure. At the third one the clock has moved 1 + 2
    // = 3 s, so the run announces its retry 3 + 5 = 8 s after the start.
    EXPECT_EQ(state->retry_at_ms, clock->unix_ms() + delay.count() * 1000) << delay.count();
    ASSERT_TRUE(sleeps_until(clock->now() + delay)) << delay.count();
    clock->advance(delay);
  }

  // The link opens; without a demand, its end counts on (30 s)...
  ASSERT_TRUE(links().wait_for_links(1));
  ASSERT_TRUE(links().wait_for_type("hello", 1));
  links().drop();
  auto retrying = watch.wait(is_retrying, from);
  ASSERT_TRUE(retrying);
  from = watch.seen().size();
  EXPECT_EQ(state_of<companion::Retrying>(*retrying)->retry_at_ms, clock->unix_ms() + 30'000);
  ASSERT_TRUE(sleeps_until(clock->now() + std::chrono::seconds(30)));

  // ... and after a link that had a demand, the count starts again at 1 s.
  links().queue_demand(demand(1, R"({"id":"memory","every_ms":1000})"));
  // Moved only after the demand is queued, since the next link opens as soon as the delay has
  // passed and has to find it.
  clock->advance(std::chrono::seconds(30));
  // Readings show that the run has taken up the demand. Dropping the link earlier could end it
  // before the count is reset.
  ASSERT_TRUE(links().wait_for_type("readings", 1));
  links().drop();
  retrying = watch.wait(is_retrying, from);
  ASSERT_TRUE(retrying);
  EXPECT_EQ(state_of<companion::Retrying>(*retrying)->retry_at_ms, clock->unix_ms() + 1'000);
  // The earlier 1 s delay followed an HTTP 500, so this text with the transport error can only
  // come from the last drop.
  EXPECT_TRUE(
      logged(Level::Info, kCompanion,
             "Companion: connecting again in 1 s after: " + CoreError::transport(TransportReason::Other).to_string()));
}

TEST_F(CompanionRunTest, Close4001ForgetsTheComputerAndStopsWithComputerRemoved) {
  const std::string id = known_computer();
  start_run();
  ASSERT_TRUE(links().wait_for_type("hello", 1));
  links().close(4001);
  auto stopped = watch.wait(is_stopped);
  ASSERT_TRUE(stopped);
  EXPECT_EQ(state_of<companion::Stopped>(*stopped)->error, CoreError::domain(DomainErrorCode::ComputerRemoved, 4001));
  EXPECT_TRUE(stopped->can_run_again);
  // Read after Stopped was seen, so the run has to forget the id before it publishes that state.
  EXPECT_EQ(kv(computer_id_key("42")), std::nullopt);
  EXPECT_TRUE(logged(Level::Info, kLink, fmt::format("Companion {}: the service closed the link (Some(4001))", id)));
  EXPECT_TRUE(logged(Level::Info, kCompanion, fmt::format("Companion: computer {} was removed from account 42", id)));
}

TEST_F(CompanionRunTest, CloseCodesOutdatedAndReplacedStopTheRun) {
  struct Case {
    std::uint16_t code;
    DomainErrorCode error;
    bool again;
  } cases[] = {{4000, DomainErrorCode::CompanionOutdated, false}, {4002, DomainErrorCode::CompanionReplaced, true}};
  known_computer();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // The old task must have ended before start_run() replaces its handle; otherwise two tasks
    // could feed `watch`, and TearDown would wait for the later one alone. In the first round
    // there is no task yet.
    watch_task.abort();
    ASSERT_TRUE(eventually([&] { return watch_task.is_finished(); }));
    ASSERT_TRUE(links().wait_until_none_open());
    // Without this, the wait for a hello would be satisfied by the one from the previous round.
    links().clear_messages();
    start_run(&c == &cases[0]);
    ASSERT_TRUE(links().wait_for_type("hello", 1));
    links().close(c.code);
    // `watch` still holds the Stopped of the first round, so watch.wait(is_stopped) would return
    // that at once. Looking at the last status together with its error and code waits for the
    // state of this round.
    ASSERT_TRUE(eventually([&] {
      auto seen = watch.seen();
      return !seen.empty() && is_stopped(seen.back()) &&
             state_of<companion::Stopped>(seen.back())->error == CoreError::domain(c.error, c.code);
    }));
    EXPECT_EQ(watch.seen().back().can_run_again, c.again);
  }
}

// An id left by an earlier start may be out of date, so the run replaces it with one new
// registration and opens the link without a back-off. That is why neither a Retrying state nor its
// log line may appear.
TEST_F(CompanionRunTest, AStaleStoredIdIsRegisteredAgainAtOnce) {
  set_kv(computer_id_key("42"), "stale-id-stale-id-stal");
  start_run();
  ASSERT_TRUE(links().wait_for_type("hello", 1));
  EXPECT_EQ(standin.count("GET", "computers/stale-id-stale-id-stal/link"), 1u);
  EXPECT_EQ(standin.count("POST", "computers"), 1u);
  const auto computers = standin.companion().computers_of("42");
  ASSERT_EQ(computers.size(), 1u);
  EXPECT_EQ(kv(computer_id_key("42")), computers[0].id);
  EXPECT_TRUE(logged(Level::Info, kCompanion,
                     "Companion: the service does not know computer stale-id-stale-id-stal; registering it again"));
  EXPECT_FALSE(logs->mentions("connecting again"));
  for (const auto& status : watch.seen()) EXPECT_FALSE(is_retrying(status));
}

// Unlike a stale stored id, one that this run registered itself is not registered again when the
// service no longer knows it: the run forgets it and stops.
TEST_F(CompanionRunTest, AnIdRegisteredInThisSessionAnswered404StopsWithComputerRemoved) {
  start_run();
  ASSERT_TRUE(links().wait_for_type("hello", 1));
  const std::string id = standin.companion().computers_of("42")[0].id;
  // Removed before the drop, so that the attempt after the 1 s back-off is the one that finds the
  // computer gone.
  standin.companion().remove_computer(id);
  links().drop();
  auto retrying = watch.wait(is_retrying);
  ASSERT_TRUE(retrying);
  ASSERT_TRUE(sleeps_until(clock->now() + std::chrono::seconds(1)));
  clock->advance(std::chrono::seconds(1));
  auto stopped = watch.wait(is_stopped);
  ASSERT_TRUE(stopped);
  EXPECT_EQ(state_of<companion::Stopped>(*stopped)->error, CoreError::domain(DomainErrorCode::ComputerRemoved, 4001));
  EXPECT_EQ(kv(computer_id_key("42")), std::nullopt);
}

// The first 401 leads to one refresh and an immediate second attempt; the second 401 is final.
// Neither goes through the back-off, so no Retrying may be published.
TEST_F(CompanionRunTest, AnUpgradeRefused401TwiceStopsWithUnauthorized) {
  const std::string id = known_computer();
  standin.script("GET", "computers/" + id + "/link", Action::reply(401));
  standin.script("GET", "computers/" + id + "/link", Action::reply(401));
  start_run();
  auto stopped = watch.wait(is_stopped);
  ASSERT_TRUE(stopped);
  EXPECT_EQ(state_of<companion::Stopped>(*stopped)->error, CoreError::unauthorized());
  EXPECT_FALSE(stopped->can_run_again);
  EXPECT_EQ(standin.count("GET", "computers/" + id + "/link"), 2u);
  EXPECT_EQ(standin.count("POST", "refresh"), 1u);
  EXPECT_TRUE(
      logged(Level::Info, kLink, "Companion: the link refused the access token; refreshing it and connecting again"));
  EXPECT_TRUE(logged(Level::Info, kLink, "Companion: the link was refused with 401 Unauthorized"));
  for (const auto& status : watch.seen()) EXPECT_FALSE(is_retrying(status));
}

TEST_F(CompanionRunTest, OneRefusedTokenIsRefreshedAndTheLinkOpens) {
  const std::string id = known_computer();
  standin.script("GET", "computers/" + id + "/link", Action::reply(401));
  start_run();
  ASSERT_TRUE(links().wait_for_type("hello", 1));
  const auto upgrades = standin.requests_to("GET", "computers/" + id + "/link");
  ASSERT_EQ(upgrades.size(), 2u);
  // Different tokens show that the second upgrade used the refreshed one rather than repeating the
  // first.
  EXPECT_NE(upgrades[0].bearer(), upgrades[1].bearer());
  EXPECT_EQ(upgrades[1].header("User-Agent"), net::testing::kUserAgent);
}

TEST_F(CompanionRunTest, AHungRegistrationEndsInRetryingAfterTheHttpLimit) {
  standin.script("POST", "computers", Action::never_answer());
  start_run();
  ASSERT_TRUE(standin.wait_for("POST", "computers", 1));
  // The clock has not moved since the request went out, so the limit counts from now. Advancing
  // before this timer exists would leave the registration hanging.
  ASSERT_TRUE(sleeps_until(clock->now() + net::kExchangeLimit));
  clock->advance(net::kExchangeLimit);
  auto retrying = watch.wait(is_retrying);
  ASSERT_TRUE(retrying);
  // Empty because the registration was never answered, so the computer has no id yet.
  EXPECT_EQ(state_of<companion::Retrying>(*retrying)->computer_id, "");
  EXPECT_EQ(state_of<companion::Retrying>(*retrying)->error, CoreError::transport(TransportReason::Timeout));
  EXPECT_TRUE(logs->mentions("Companion: registering this computer with account 42 failed: "));
}

TEST_F(CompanionRunTest, TooManyComputersStopsAtOnceAndMayRunAgain) {
  // A limit of 0 makes the very first registration fail with 409, which stops the run instead of
  // leading to a back-off.
  standin.companion().set_computer_limit(0);
  start_run();
  auto stopped = watch.wait(is_stopped);
  ASSERT_TRUE(stopped);
  EXPECT_EQ(state_of<companion::Stopped>(*stopped)->error,
            CoreError::domain(DomainErrorCode::ComputerLimitReached, 409));
  EXPECT_TRUE(stopped->can_run_again);
}

TEST_F(CompanionRunTest, ANameOfWhiteSpaceOnlyStopsWithInvalidRequest) {
  brivane_platform::testing::ScopedEnv blank{"COMPUTERNAME", " \t\u3000"};
  start_run();
  auto stopped = watch.wait(is_stopped);
  ASSERT_TRUE(stopped);
  EXPECT_EQ(state_of<companion::Stopped>(*stopped)->error,
            CoreError::invalid_request("a computer's name is 1 to 64 long once trimmed"));
  EXPECT_EQ(standin.count("POST", "computers"), 0u);
}

TEST_F(CompanionRunTest, AMessageOverOneMebibyteBreaksTheLink) {
  const std::string id = known_computer();
  start_run();
  ASSERT_TRUE(links().wait_for_type("hello", 1));
  // 1,048,577 bytes, one over the limit. A smaller message that cannot be understood leaves the
  // link open, so the Retrying below comes from the size and not from the content.
  links().send(std::string(1024 * 1024 + 1, ' '));
  auto retrying = watch.wait(is_retrying);
  ASSERT_TRUE(retrying);
  EXPECT_EQ(state_of<companion::Retrying>(*retrying)->error, CoreError::transport(TransportReason::Other));
  EXPECT_TRUE(logs->mentions(fmt::format("Companion {}: the link broke: ", id)));
}

TEST_F(CompanionRunTest, SigningOutWhileLinkedStopsTheRun) {
  const std::string id = known_computer();
  start_run();
  ASSERT_TRUE(links().wait_for_type("hello", 1));
  ASSERT_TRUE(account().sign_out());
  auto stopped = watch.wait(is_stopped);
  ASSERT_TRUE(stopped);
  EXPECT_EQ(state_of<companion::Stopped>(*stopped)->error, CoreError::unauthorized());
  EXPECT_TRUE(logged(Level::Info, kCompanion, "Companion run 1: account 42 is no longer signed in"));
  EXPECT_TRUE(logged(Level::Info, kCompanion, "Companion run 1 stopped: " + CoreError::unauthorized().to_string()));
  EXPECT_TRUE(links().wait_until_none_open());
  // Background work of the sign-out can outlast sign_out(), so it is brought to its end before the
  // fixture is taken down.
  settle();
}

TEST_F(CompanionRunTest, WithoutACompanionServiceTheRunStopsAtOnce) {
  auto without = config();
  without.companion_url.clear();
  auto made = create(without);
  ASSERT_TRUE(made);
  // Nobody is signed in on this client, yet the error is CompanionNotDeployed and not
  // unauthorized: a missing service is noticed before the account matters. The stream is read
  // directly, as its first status is already the final one.
  auto stream = start_companion_run(**made, companion::CompanionRunRequest{"0.1.2", readings.context()});
  auto status = run(stream.next());
  ASSERT_TRUE(status);
  ASSERT_TRUE(is_stopped(*status));
  EXPECT_EQ(state_of<companion::Stopped>(*status)->error, CoreError::domain(DomainErrorCode::CompanionNotDeployed, 0));
  EXPECT_FALSE(status->can_run_again);
  EXPECT_TRUE(logged(Level::Info, kCompanion, "Companion: this deployment has no companion service"));
}

TEST_F(CompanionRunTest, ClosingThePageDuringABackOffEndsTheRunWithoutAnotherState) {
  const std::string id = known_computer();
  standin.script("GET", "computers/" + id + "/link", Action::reply(503));
  start_run();
  ASSERT_TRUE(watch.wait(is_retrying));
  ASSERT_TRUE(sleeps_until(clock->now() + std::chrono::seconds(1)));
  const auto before = watch.seen().size();
  watch_task.abort();
  // The back-off timer disappearing shows that the run itself has ended, not just the task that
  // watched it.
  ASSERT_TRUE(eventually([&] { return clock->sleepers() == 0; }));
  clock->advance(std::chrono::seconds(5));
  EXPECT_EQ(watch.seen().size(), before);
  // The clock went 5 s on, well past the 1 s delay, so a run that was still alive would have asked
  // for the link a second time.
  EXPECT_EQ(standin.count("GET", "computers/" + id + "/link"), 1u);
}

}  // namespace
}  // namespace brivane_core::client

// The device connection manager's table, closes, listener releases and idle close, with
// scripted transports and a manual clock.
#include "core/src/mqtt/manager.h"

#include <gtest/gtest.h>

#include "core/log-file/src/capturing_logger.h"
#include "core/src/net/testing_support.h"
#include "core/src/runtime/runtime.h"

namespace brivane_core::mqtt {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using net::testing::eventually;

// A transport whose requests the test answers.
struct ScriptedTransport {
  // The sending half goes into the Transport that a connection gets through attach(); the
  // receiving half stays here, so a request sent by the manager waits in the channel until next()
  // takes it.
  ScriptedTransport() {
    auto [sender, receiver] = runtime::unbounded_channel<UnsubscribeRequest>();
    transport = std::make_shared<Transport>(std::move(sender));
    requests.emplace(std::move(receiver));
  }
  // Does not wait. Requests are sent from tasks on the runtime's threads, so a test that expects
  // one polls this inside eventually(). Must not be called once `requests` has been reset.
  std::optional<UnsubscribeRequest> next() { return requests->try_receive(); }

  std::shared_ptr<Transport> transport;
  // Optional so that a test can drop the receiving half, after which Transport::send() returns
  // false.
  std::optional<runtime::ChannelReceiver<UnsubscribeRequest>> requests;
};

// The order of the members matters. The manager's initialiser uses `runtime` and `clock`, so both
// come before it, and destruction runs backwards: the manager goes before the runtime its tasks
// run on, and the log capture goes last.
class MqttManagerTest : public ::testing::Test {
 protected:
  // A connected connection with `topic` subscribed, in the manager's table.
  std::shared_ptr<DeviceConnection> connected(const std::string& device_id, const std::string& topic) {
    auto connection = std::make_shared<DeviceConnection>(device_id);
    connection->attach(transport.transport);
    connection->mark_subscribed(topic);
    manager->add_connection(connection);
    return connection;
  }

  std::vector<std::string> lines() const { return logs->lines_of(kManagerTarget); }

  // A task that only ends when aborted.
  runtime::AbortHandle endless() {
    // The tests move the manual clock by 8 s at most, far short of the hour, so a finished task
    // means that it was aborted. Until then it counts as one of the clock's sleepers.
    return runtime::spawn(runtime.executor(), [clock = clock]() -> asio::awaitable<void> {
      co_await clock->sleep_for(std::chrono::hours(1));
    });
  }

  brivane_log::ScopedLogCapture logs;
  runtime::Runtime runtime{{.worker_threads = 2, .blocking_threads = 1}};
  std::shared_ptr<runtime::ManualClock> clock = std::make_shared<runtime::ManualClock>();
  // The gateway is null because these tests build their connections by hand and enter them through
  // add_connection().
  std::shared_ptr<MqttManager> manager = MqttManager::create(nullptr, "companion", runtime.executor(), clock);
  ScriptedTransport transport;
};

TEST_F(MqttManagerTest, ClosingTheAccountOfAFreshManagerLogsNothing) {
  manager->close_account();
  EXPECT_EQ(manager->connection_count(), 0u);
  EXPECT_EQ(manager->client_id_prefix(), "companion");
  EXPECT_TRUE(lines().empty());
}

TEST_F(MqttManagerTest, ClosingTheAccountClosesEveryConnection) {
  auto lamp = connected("lamp", "state");
  // This one never gets a transport, so the test also covers closing a connection that is still
  // Idle.
  auto orb = std::make_shared<DeviceConnection>("orb");
  manager->add_connection(orb);
  auto subscription = manager->listen(lamp, "state");
  auto first = endless();
  auto second = endless();
  lamp->hold_tasks(first, second);

  manager->close_account();
  EXPECT_EQ(manager->connection_count(), 0u);
  EXPECT_EQ(lines(), std::vector<std::string>{"INFO MQTT: closing the connections of 2 devices"});
  for (const auto& connection : {lamp, orb}) {
    EXPECT_EQ(connection->state(), ConnectionState::Closed);
    // Closing counts as one generation for the Idle connection as well as for the connected one.
    EXPECT_EQ(connection->generation(), 1u);
    EXPECT_TRUE(connection->cancelled());
  }
  EXPECT_EQ(lamp->listener_count("state"), 0u);
  EXPECT_FALSE(lamp->is_subscribed("state"));
  EXPECT_TRUE(eventually([&] { return first.is_finished() && second.is_finished(); }));
  // The listener's stream ends with the connection, and releasing it later does nothing.
  EXPECT_EQ(runtime.block_on(subscription.messages.receive()), std::nullopt);
  // Removes the line about closing 2 devices, so that the check below sees only what the late
  // release writes.
  logs->clear();
  { auto released = std::move(subscription); }
  EXPECT_TRUE(lines().empty());
  // The release started no idle wait, since the connection is already Closed, and the two endless
  // tasks are gone from the clock too.
  EXPECT_EQ(clock->sleepers(), 0u);
}

TEST_F(MqttManagerTest, TheLastListenerOfATopicUnsubscribesItAndStartsTheIdleClose) {
  auto lamp = connected("lamp", "state");
  std::optional<DeviceSubscription> one = manager->listen(lamp, "state");
  std::optional<DeviceSubscription> two = manager->listen(lamp, "state");
  EXPECT_EQ(lamp->listener_count("state"), 2u);

  // One of two listeners leaving changes only the count: no log line, no unsubscribe request and
  // no idle wait.
  one.reset();
  EXPECT_EQ(lamp->listener_count("state"), 1u);
  EXPECT_TRUE(lines().empty());
  EXPECT_EQ(clock->sleepers(), 0u);

  two.reset();
  EXPECT_EQ(lines(), std::vector<std::string>{"DEBUG MQTT device lamp: last listener on state left"});
  // The topic stops counting as subscribed at the release itself, before the broker has answered
  // the request.
  EXPECT_FALSE(lamp->is_subscribed("state"));
  std::optional<UnsubscribeRequest> request;
  ASSERT_TRUE(eventually([&] { return (request = transport.next()).has_value(); }));
  EXPECT_EQ(request->topic, "state");
  // A successful reply lets unsubscribe_device() end without a warning.
  request->reply.send(UnsubscribeReply{});

  // The idle close sleeps in a task on another thread. The clock is moved only once that task is
  // waiting, because a deadline taken after the move would lie beyond it.
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  // Checks the limit from both sides: at 4999 ms the connection is still up, and 1 ms more makes
  // exactly 5 s.
  clock->advance(kUnusedLimit - 1ms);
  EXPECT_EQ(lamp->state(), ConnectionState::Connected);
  clock->advance(1ms);
  ASSERT_TRUE(eventually([&] { return lamp->state() == ConnectionState::Idle; }));
  EXPECT_EQ(lamp->generation(), 1u);
  EXPECT_EQ(lines().back(), "INFO MQTT device lamp: closed after 5s unused");
  // Unlike close(), the idle close raises no cancel signal and leaves the record in the table, so
  // the device can be connected again.
  EXPECT_FALSE(lamp->cancelled());
  EXPECT_EQ(manager->connection_count(), 1u);
}

TEST_F(MqttManagerTest, TheIdleCloseEndsTheConnectionsTasksAndForgetsItsTopics) {
  auto lamp = connected("lamp", "state");
  // Nobody listens to this topic, so no listener's release can unsubscribe it; that it is gone at
  // the end is the work of the idle close.
  lamp->mark_subscribed("other");
  auto first = endless();
  auto second = endless();
  lamp->hold_tasks(first, second);
  { auto subscription = manager->listen(lamp, "state"); }
  ASSERT_TRUE(clock->wait_for_sleepers(3));  // the two tasks and the idle close
  clock->advance(kUnusedLimit);
  ASSERT_TRUE(eventually([&] { return lamp->state() == ConnectionState::Idle; }));
  EXPECT_FALSE(lamp->is_subscribed("other"));
  EXPECT_TRUE(eventually([&] { return first.is_finished() && second.is_finished(); }));
}

TEST_F(MqttManagerTest, AListenerThatComesBackWithinTheWaitKeepsTheConnection) {
  auto lamp = connected("lamp", "state");
  { auto subscription = manager->listen(lamp, "state"); }
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  // Held to the end of the test, since dropping it would start another wait.
  auto back = manager->listen(lamp, "state");
  clock->advance(kUnusedLimit);
  // Waits until the sleep is over before reading the state; while the idle close was still asleep,
  // Connected would prove nothing.
  ASSERT_TRUE(eventually([&] { return clock->sleepers() == 0; }));
  EXPECT_EQ(lamp->state(), ConnectionState::Connected);
  EXPECT_EQ(lamp->generation(), 0u);
  EXPECT_EQ(lamp->listener_count("state"), 1u);
}

TEST_F(MqttManagerTest, ASecondReleaseRestartsTheWait) {
  auto lamp = connected("lamp", "state");
  { auto subscription = manager->listen(lamp, "state"); }
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  // The first wait began at 0 s and is due at 5 s. The release below, at 3 s, moves the close to 8
  // s; it is for another topic, as the wait belongs to the connection and not to a topic.
  clock->advance(3s);
  { auto subscription = manager->listen(lamp, "other"); }
  // The first wait is aborted; only the new one, 5 s from now, remains.
  ASSERT_TRUE(
      eventually([&] { return clock->sleepers() == 1 && clock->next_deadline() == clock->now() + kUnusedLimit; }));
  // Now at 6 s, past the first deadline but before the second, so a first wait that was still
  // active would show here.
  clock->advance(3s);
  EXPECT_EQ(lamp->state(), ConnectionState::Connected);
  clock->advance(2s);
  ASSERT_TRUE(eventually([&] { return lamp->state() == ConnectionState::Idle; }));
  EXPECT_EQ(lamp->generation(), 1u);
}

TEST_F(MqttManagerTest, AnIdleConnectionClosesQuietly) {
  auto orb = std::make_shared<DeviceConnection>("orb");
  manager->add_connection(orb);
  { auto subscription = manager->listen(orb, "state"); }
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  clock->advance(kUnusedLimit);
  // The state is Idle from the start and cannot show that the idle close has run, so the
  // generation is watched instead.
  ASSERT_TRUE(eventually([&] { return orb->generation() == 1u; }));
  EXPECT_EQ(orb->state(), ConnectionState::Idle);
  // With no transport to let go, the idle close writes no line about closing.
  EXPECT_EQ(lines(), std::vector<std::string>{"DEBUG MQTT device orb: last listener on state left"});
}

TEST_F(MqttManagerTest, AListenerReleasedAfterItsManagerIsGoneDoesNothing) {
  auto lamp = connected("lamp", "state");
  auto subscription = manager->listen(lamp, "state");
  // The listener refers to its manager weakly, so this makes its later release a no-op. Its entry
  // stays in the connection, which is why the count below is still 1.
  manager.reset();
  { auto released = std::move(subscription); }
  EXPECT_EQ(lamp->listener_count("state"), 1u);
  EXPECT_TRUE(lines().empty());
  EXPECT_FALSE(transport.next());
  EXPECT_EQ(clock->sleepers(), 0u);
}

TEST_F(MqttManagerTest, AnUnsubscribeThatCannotBeAnsweredIsLogged) {
  // The second case takes the request and lets it be destroyed unanswered, which drops the reply
  // sender; the third answers with an error, whose text ends up in the log line.
  const struct {
    const char* name;
    // Has to return void, because ASSERT_TRUE leaves the enclosing function with a plain return.
    void (*answer)(ScriptedTransport&);
    const char* line;
  } cases[] = {
      {"the transport stopped", [](ScriptedTransport& t) { t.requests.reset(); },
       "WARN MQTT unsubscribe failed for device lamp: The connection has ended"},
      {"the reply was dropped", [](ScriptedTransport& t) { ASSERT_TRUE(eventually([&] { return t.next(); })); },
       "WARN MQTT unsubscribe failed for device lamp: The connection has ended"},
      {"the broker refused",
       [](ScriptedTransport& t) {
         std::optional<UnsubscribeRequest> request;
         ASSERT_TRUE(eventually([&] { return (request = t.next()).has_value(); }));
         request->reply.send(std::unexpected(std::string("not authorised")));
       },
       "WARN MQTT unsubscribe failed for device lamp: not authorised"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own transport, as the first one destroys the receiving half.
    ScriptedTransport scripted;
    auto lamp = std::make_shared<DeviceConnection>("lamp");
    lamp->attach(scripted.transport);
    lamp->mark_subscribed("state");
    manager->add_connection(lamp);
    logs->clear();
    // The order differs by case: a stopped transport must have stopped before the release sends
    // its request, while the other two need that request to be there before they can act on it.
    if (std::string_view(c.name) == "the transport stopped") c.answer(scripted);
    { auto subscription = manager->listen(lamp, "state"); }
    if (std::string_view(c.name) != "the transport stopped") c.answer(scripted);
    // The first line is the debug line about the last listener, written by the release; the second
    // is the warning from the unsubscribe task.
    ASSERT_TRUE(eventually([&] { return lines().size() == 2; }));
    EXPECT_EQ(lines()[1], c.line);
    // Closes this case's connection and its pending idle wait before the next case enters another
    // "lamp". The line it logs is removed by the next clear().
    manager->close_account();
  }
}

TEST_F(MqttManagerTest, ATopicThatWasNotSubscribedIsNotUnsubscribed) {
  auto lamp = std::make_shared<DeviceConnection>("lamp");
  // Attached but never marked as subscribed: listening to a topic does not by itself make it count
  // as subscribed.
  lamp->attach(transport.transport);
  manager->add_connection(lamp);
  { auto subscription = manager->listen(lamp, "state"); }
  ASSERT_TRUE(clock->wait_for_sleepers(1));  // the idle close is scheduled all the same
  EXPECT_FALSE(transport.next());
}

}  // namespace
}  // namespace brivane_core::mqtt

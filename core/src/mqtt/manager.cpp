/*
 * Keeps one connection per device, counts the listeners on its topics and lets the connection go
 * when nobody listens. MqttManager::listen adds a listener under a topic; releasing the topic's
 * last one sends an unsubscribe and, once no topic has listeners, starts a timed idle close. An
 * idle connection can be attached to a new transport, a closed one cannot. The manager's mutex
 * guards the map and each connection's mutex its own state; the manager lets go of its lock before
 * it closes a connection, and transports are let go outside the locks.
 */
#include "core/src/mqtt/manager.h"

#include <algorithm>

#include "core/log-file/src/log.h"

namespace brivane_core::mqtt {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kEnded = "The connection has ended";

// Leaves the handle in place after the abort; a caller that wants the slot empty resets it.
void abort_task(std::optional<runtime::AbortHandle>& task) {
  if (task) task->abort();
}

}  // namespace

ConnectionState DeviceConnection::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

std::uint64_t DeviceConnection::generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

std::size_t DeviceConnection::listener_count(std::string_view topic) const {
  std::lock_guard lock(mutex_);
  auto found = listeners_.find(topic);
  return found == listeners_.end() ? 0 : found->second.size();
}

bool DeviceConnection::is_subscribed(std::string_view topic) const {
  std::lock_guard lock(mutex_);
  return subscribed_.find(topic) != subscribed_.end();
}

void DeviceConnection::attach(std::shared_ptr<Transport> transport) {
  std::lock_guard lock(mutex_);
  // Closed is final: a transport that arrives after close() is dropped, so a late connect cannot
  // revive the connection.
  if (state_ == ConnectionState::Closed) return;
  transport_ = std::move(transport);
  state_ = ConnectionState::Connected;
}

void DeviceConnection::mark_subscribed(std::string topic) {
  std::lock_guard lock(mutex_);
  // A subscription confirmed after the connection went idle or closed is ignored; otherwise a
  // later transport would seem to have the topic already.
  if (state_ == ConnectionState::Connected) subscribed_.insert(std::move(topic));
}

// Replaces the pair as a whole: the tasks held so far are aborted first, so two sets do not run
// side by side.
void DeviceConnection::hold_tasks(runtime::AbortHandle first, runtime::AbortHandle second) {
  std::lock_guard lock(mutex_);
  abort_task(first_task_);
  abort_task(second_task_);
  first_task_ = std::move(first);
  second_task_ = std::move(second);
}

void DeviceConnection::close() {
  cancelled_.store(true);
  // Let go after the lock: what the connection held may take locks of its own on the way out.
  std::shared_ptr<Transport> transport;
  std::map<std::string, std::vector<Listener>, std::less<>> listeners;
  {
    std::lock_guard lock(mutex_);
    transport = std::move(transport_);
    state_ = ConnectionState::Closed;
    ++generation_;
    for (auto* task : {&idle_close_, &first_task_, &second_task_}) {
      abort_task(*task);
      task->reset();
    }
    subscribed_.clear();
    listeners = std::move(listeners_);
    // A moved-from map is valid but its content is unspecified, so it is emptied explicitly.
    listeners_.clear();
  }
}

// The caller must hold mutex_, since nothing is locked here. It should also keep its own copy of
// the transport, so that the reset does not destroy it under the lock. first_task_, idle_close_
// and generation_ are left to the caller.
void DeviceConnection::mark_idle() {
  transport_.reset();
  state_ = ConnectionState::Idle;
  subscribed_.clear();
  abort_task(second_task_);
  second_task_.reset();
}

// Starts the unused wait afresh, unless a topic still has a listener or the connection is closed.
// The task gets the connection and the clock but not the manager, so it keeps the connection alive
// while waiting and does not depend on the manager's lifetime.
void DeviceConnection::schedule_close(const MqttManager& manager) {
  std::lock_guard lock(mutex_);
  if (state_ == ConnectionState::Closed || !listeners_.empty()) return;
  abort_task(idle_close_);
  // An idle close that was aborted may already be past its wait; the ticket tells it that
  // a later one has taken over.
  const std::uint64_t ticket = ++idle_ticket_;
  // The handle is stored while the lock is held; the task needs the same lock before it touches
  // idle_close_, so it cannot clear the handle before it is there.
  idle_close_ =
      runtime::spawn(manager.executor(), [connection = shared_from_this(), clock = manager.clock(), ticket]() {
        return close_unused_device(connection, clock, ticket);
      });
}

asio::awaitable<void> DeviceConnection::close_unused_device(std::shared_ptr<DeviceConnection> connection,
                                                            std::shared_ptr<runtime::Clock> clock,
                                                            std::uint64_t ticket) {
  auto waiting = clock->sleep_for(kUnusedLimit);
  co_await std::move(waiting);

  DeviceConnection& self = *connection;
  std::shared_ptr<Transport> transport;
  {
    std::lock_guard lock(self.mutex_);
    // Things may have changed during the wait. listen() does not stop the timer, so a listener
    // that joined is noticed here. If one joined and left again, a newer wait holds ticket 2, say,
    // and this one with ticket 1 ends.
    if (self.idle_ticket_ != ticket || self.state_ == ConnectionState::Closed || !self.listeners_.empty()) co_return;
    self.idle_close_.reset();  // this task's own handle: dropped, not aborted
    abort_task(self.first_task_);
    ++self.generation_;
    if (self.state_ == ConnectionState::Connected) {
      brivane_log::info(kManagerTarget, "MQTT device {}: closed after {}s unused", self.device_id_,
                        kUnusedLimit.count());
    }
    // This copy outlives the lock, so if it is the last owner the transport is destroyed only
    // after the mutex is free.
    transport = self.transport_;
    self.mark_idle();
  }
}

// Moving empties the other's connection_, so a release() on the moved-from listener returns at
// once and the key is given up only once.
DeviceListener::DeviceListener(DeviceListener&& other) noexcept
    : topic_(std::move(other.topic_)),
      manager_(std::move(other.manager_)),
      connection_(std::move(other.connection_)),
      key_(other.key_) {}

// Taking connection_ out first makes a second call do nothing. With two listeners on a topic, the
// first to leave only shortens the list; the second removes the topic and may unsubscribe it.
void DeviceListener::release() {
  auto connection = std::move(connection_);
  if (!connection) return;
  auto manager = manager_.lock();
  if (!manager) return;

  std::shared_ptr<Transport> transport;
  {
    std::lock_guard lock(connection->mutex_);
    auto found = connection->listeners_.find(topic_);
    if (found == connection->listeners_.end()) return;
    auto& list = found->second;
    const std::size_t before = list.size();
    std::erase_if(list, [&](const auto& listener) { return listener.key == key_; });
    if (list.size() == before || !list.empty()) return;

    connection->listeners_.erase(found);
    const bool was_subscribed = connection->subscribed_.erase(topic_) > 0;
    brivane_log::debug(kManagerTarget, "MQTT device {}: last listener on {} left", connection->device_id_, topic_);
    // The broker is asked only if the topic was marked as subscribed on a transport that is still
    // attached.
    if (connection->state_ == ConnectionState::Connected && was_subscribed) transport = connection->transport_;
  }
  if (transport) {
    runtime::spawn(manager->executor(),
                   [device_id = connection->device_id(), topic = topic_, transport = std::move(transport)]() {
                     return unsubscribe_device(device_id, topic, transport);
                   });
  }
  // Called after the block because schedule_close takes the same mutex. It checks for listeners on
  // other topics itself.
  connection->schedule_close(*manager);
}

// The manager must be owned by a shared_ptr, because listen() hands out weak references to it.
std::shared_ptr<MqttManager> MqttManager::create(std::shared_ptr<DeviceGateway> gateway, std::string client_id_prefix,
                                                 asio::any_io_executor executor,
                                                 std::shared_ptr<runtime::Clock> clock) {
  return std::shared_ptr<MqttManager>(
      new MqttManager(std::move(gateway), std::move(client_id_prefix), std::move(executor), std::move(clock)));
}

// A null clock selects the system clock; passing one in lets the caller control the unused wait.
MqttManager::MqttManager(std::shared_ptr<DeviceGateway> gateway, std::string client_id_prefix,
                         asio::any_io_executor executor, std::shared_ptr<runtime::Clock> clock)
    : client_id_prefix_(std::move(client_id_prefix)),
      gateway_(std::move(gateway)),
      executor_(std::move(executor)),
      clock_(clock ? std::move(clock) : runtime::system_clock()) {}

void MqttManager::close_account() {
  std::vector<std::shared_ptr<DeviceConnection>> taken;
  {
    std::lock_guard lock(mutex_);
    taken.reserve(connections_.size());
    for (auto& [device_id, connection] : connections_) taken.push_back(std::move(connection));
    connections_.clear();
  }
  if (!taken.empty()) brivane_log::info(kManagerTarget, "MQTT: closing the connections of {} devices", taken.size());
  // Each close takes the connection's own lock and lets go of its transport and listeners, so it
  // runs after the manager's lock is released. The map is already empty by then.
  for (const auto& connection : taken) connection->close();
}

std::size_t MqttManager::connection_count() const {
  std::lock_guard lock(mutex_);
  return connections_.size();
}

// A device has one slot: an earlier connection under the same id is swapped out under the lock and
// closed after it.
void MqttManager::add_connection(std::shared_ptr<DeviceConnection> connection) {
  std::shared_ptr<DeviceConnection> replaced;
  {
    std::lock_guard lock(mutex_);
    auto& slot = connections_[connection->device_id()];
    replaced = std::exchange(slot, std::move(connection));
  }
  if (replaced) replaced->close();
}

// The key is unique within the manager, so release() finds exactly this listener among others on
// the same topic. The subscription holds the connection itself but only a weak reference to the
// manager.
DeviceSubscription MqttManager::listen(const std::shared_ptr<DeviceConnection>& connection, std::string topic) {
  auto [sender, receiver] = runtime::unbounded_channel<std::string>();
  const std::uint64_t key = next_listener_key_.fetch_add(1);
  {
    std::lock_guard lock(connection->mutex_);
    connection->listeners_[topic].push_back(DeviceConnection::Listener{key, std::move(sender)});
  }
  return DeviceSubscription{std::move(receiver), DeviceListener(std::move(topic), weak_from_this(), connection, key)};
}

// The parameters are taken by value because the coroutine goes on after the listener that started
// it is gone. A refused send, a reply channel that ends without an answer and an error in the
// answer all end in one warning; nothing is retried.
asio::awaitable<void> unsubscribe_device(std::string device_id, std::string topic,
                                         std::shared_ptr<Transport> transport) {
  auto [reply, answer] = runtime::oneshot<UnsubscribeReply>();
  std::optional<std::string> failure;
  if (!transport->send(UnsubscribeRequest{topic, std::move(reply)})) {
    failure = std::string(kEnded);
  } else {
    auto receiving = answer.receive();
    auto outcome = co_await std::move(receiving);
    if (!outcome) {
      failure = std::string(kEnded);
    } else if (!*outcome) {
      failure = std::move(outcome->error());
    }
  }
  if (failure) brivane_log::warn(kManagerTarget, "MQTT unsubscribe failed for device {}: {}", device_id, *failure);
}

}  // namespace brivane_core::mqtt

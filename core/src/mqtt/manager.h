// MqttManager: the manager of connections to the account's devices through their brokers,
// one per core client. This program opens no device connection yet, so the manager is the
// part that every connection needs whatever opens it: the table of connections, closing
// them all when the account is left, releasing a topic's listeners (with the unsubscribe
// request for a topic nobody listens to any more), and closing a connection that nobody has
// listened to for 5 s. Log target "brivane_core::mqtt::manager".
//
// The table and each connection have their own lock; the table's lock is never held while
// a connection is closed, and requests to a transport are sent after the connection's lock
// is released.
#pragma once

#include <boost/asio/any_io_executor.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/src/mqtt/device_gateway.h"
#include "core/src/mqtt/transport.h"
#include "core/src/runtime/channel.h"
#include "core/src/runtime/clock.h"
#include "core/src/runtime/spawn.h"

namespace brivane_core::mqtt {

inline constexpr std::string_view kManagerTarget = "brivane_core::mqtt::manager";
// A connection that nobody listens to is closed after this long.
inline constexpr std::chrono::seconds kUnusedLimit{5};

enum class ConnectionState : std::int32_t { Idle = 0, Connected = 1, Closed = 2 };

class MqttManager;

// One device's connection record. Idle -> Connected -> Idle (unused for 5 s) or -> Closed
// (the account was left); Closed is final.
class DeviceConnection : public std::enable_shared_from_this<DeviceConnection> {
 public:
  explicit DeviceConnection(std::string device_id) : device_id_(std::move(device_id)) {}
  DeviceConnection(const DeviceConnection&) = delete;
  DeviceConnection& operator=(const DeviceConnection&) = delete;

  const std::string& device_id() const { return device_id_; }
  ConnectionState state() const;
  // Counts the closes and idle closes, so that work begun before one can tell.
  std::uint64_t generation() const;
  // Raised when the connection closes; the connection's own tasks stop on it.
  bool cancelled() const { return cancelled_.load(); }
  std::size_t listener_count(std::string_view topic) const;
  bool is_subscribed(std::string_view topic) const;

  // What a connect path does with the record: the transport once connected, the topics
  // the broker confirmed, and the connection's own two tasks.
  void attach(std::shared_ptr<Transport> transport);
  void mark_subscribed(std::string topic);
  void hold_tasks(runtime::AbortHandle first, runtime::AbortHandle second);

  // Raises the cancel signal, lets the transport go, aborts the connection's tasks and
  // forgets its listeners and topics; the state is Closed from now on.
  void close();

  // When the connection is not closed and nobody listens: (re)starts the 5 s wait after
  // which an unused connection goes Idle.
  void schedule_close(const MqttManager& manager);

 private:
  friend class MqttManager;
  friend class DeviceListener;

  struct Listener {
    std::uint64_t key = 0;
    runtime::ChannelSender<std::string> messages;
  };

  static boost::asio::awaitable<void> close_unused_device(std::shared_ptr<DeviceConnection> connection,
                                                          std::shared_ptr<runtime::Clock> clock, std::uint64_t ticket);
  // Under the lock: the transport let go, Idle, no topic subscribed, the second task ended.
  void mark_idle();

  const std::string device_id_;
  std::atomic<bool> cancelled_{false};
  mutable std::mutex mutex_;
  ConnectionState state_ = ConnectionState::Idle;
  std::shared_ptr<Transport> transport_;
  std::map<std::string, std::vector<Listener>, std::less<>> listeners_;
  std::uint64_t generation_ = 0;
  std::set<std::string, std::less<>> subscribed_;
  std::optional<runtime::AbortHandle> idle_close_;
  std::uint64_t idle_ticket_ = 0;  // the idle close that may still act
  std::optional<runtime::AbortHandle> first_task_;
  std::optional<runtime::AbortHandle> second_task_;
};

// One listener of a device topic, held inside the subscription handed to whoever listens.
// Dropping it releases it: the topic's last listener leaving unsubscribes the topic (when
// connected) and starts the 5 s wait of an unused connection. A listener whose manager is
// gone releases nothing. Move-only; a moved-from listener releases nothing.
class DeviceListener {
 public:
  DeviceListener(DeviceListener&& other) noexcept;
  DeviceListener& operator=(DeviceListener&&) = delete;
  DeviceListener(const DeviceListener&) = delete;
  DeviceListener& operator=(const DeviceListener&) = delete;
  ~DeviceListener() { release(); }

  const std::string& topic() const { return topic_; }

 private:
  friend class MqttManager;
  DeviceListener(std::string topic, std::weak_ptr<MqttManager> manager, std::shared_ptr<DeviceConnection> connection,
                 std::uint64_t key)
      : topic_(std::move(topic)), manager_(std::move(manager)), connection_(std::move(connection)), key_(key) {}
  void release();

  std::string topic_;
  std::weak_ptr<MqttManager> manager_;
  std::shared_ptr<DeviceConnection> connection_;
  std::uint64_t key_ = 0;
};

// What a listener of a topic holds: the topic's messages and the listener itself.
struct DeviceSubscription {
  runtime::ChannelReceiver<std::string> messages;
  DeviceListener listener;
};

class MqttManager : public std::enable_shared_from_this<MqttManager> {
 public:
  // Its tasks (unsubscribing, closing unused connections) run on `executor` and wait on
  // `clock` (none: the system's). Cannot fail.
  static std::shared_ptr<MqttManager> create(std::shared_ptr<DeviceGateway> gateway, std::string client_id_prefix,
                                             boost::asio::any_io_executor executor,
                                             std::shared_ptr<runtime::Clock> clock = nullptr);
  MqttManager(const MqttManager&) = delete;
  MqttManager& operator=(const MqttManager&) = delete;

  const std::string& client_id_prefix() const { return client_id_prefix_; }
  const std::shared_ptr<DeviceGateway>& gateway() const { return gateway_; }
  const boost::asio::any_io_executor& executor() const { return executor_; }
  const std::shared_ptr<runtime::Clock>& clock() const { return clock_; }

  // Takes every connection out of the table and closes each; Info "MQTT: closing the
  // connections of {} devices" when there was at least one.
  void close_account();

  std::size_t connection_count() const;

  // What a connect path does with the manager: enter a connection (replacing one of the
  // same device) and add a listener of one of its topics.
  void add_connection(std::shared_ptr<DeviceConnection> connection);
  DeviceSubscription listen(const std::shared_ptr<DeviceConnection>& connection, std::string topic);

 private:
  MqttManager(std::shared_ptr<DeviceGateway> gateway, std::string client_id_prefix,
              boost::asio::any_io_executor executor, std::shared_ptr<runtime::Clock> clock);

  const std::string client_id_prefix_;
  const std::shared_ptr<DeviceGateway> gateway_;
  const boost::asio::any_io_executor executor_;
  const std::shared_ptr<runtime::Clock> clock_;
  std::atomic<std::uint64_t> next_listener_key_{1};
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<DeviceConnection>> connections_;
};

// Sends the unsubscribe request of `topic` and awaits its reply; a failure is logged at
// Warn "MQTT unsubscribe failed for device {}: {}" ("The connection has ended" when the
// transport stopped taking requests or dropped the reply).
boost::asio::awaitable<void> unsubscribe_device(std::string device_id, std::string topic,
                                                std::shared_ptr<Transport> transport);

}  // namespace brivane_core::mqtt

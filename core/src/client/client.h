// Client: the core's entry object for one environment (one set of service addresses). It
// checks its configuration, opens the state database and the secure store, and builds one
// HTTP client per service, the auth session with the authorised APIs, the account, the
// device side, the token side of the browser sign-in, the companion service's piece, the
// page registries and the tracker of background tasks. Every other part of the core reaches
// these through the client; none is replaced after create(). Log target
// "brivane_core::client".
//
// Shared by reference count between the UI bridge and every core task. The client has no
// lock of its own: each member that changes carries its own.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>

#include "core/src/account/account.h"
#include "core/src/account/account_state.h"
#include "core/src/account/auth_gateway.h"
#include "core/src/account/auth_service.h"
#include "core/src/account/browser_sign_in.h"
#include "core/src/auth/auth_session.h"
#include "core/src/call/api.h"
#include "core/src/client/client_config.h"
#include "core/src/client/companion_service.h"
#include "core/src/error/result.h"
#include "core/src/mqtt/device_gateway.h"
#include "core/src/mqtt/manager.h"
#include "core/src/net/http_client.h"
#include "core/src/page/page_registry.h"
#include "core/src/runtime/clock.h"
#include "core/src/runtime/task_tracker.h"
#include "core/src/secure_store/secure_store.h"
#include "core/src/storage/state_database.h"
#include "platform/data_protection.h"

namespace brivane_core::client {

// What tests and local runs may put in place of the system's own; the defaults are what
// the program uses.
struct ClientOptions {
  // Every timer and the wall clock of the client's parts; none: the system clock.
  std::shared_ptr<runtime::Clock> clock;
  // One more certificate authority for the HTTP clients (a loopback stand-in's).
  std::string extra_trusted_ca_pem;
  // The secure store's protection; none: the current user's, named after the service.
  std::shared_ptr<brivane_platform::DataProtection> data_protection;
};

class Client {
 public:
  // Checks `config` (check_client_config) before it makes any file or network object, then
  // builds the client; the first failure is returned and what was built is dropped (the
  // state directory and database file stay). The client's tasks run on `executor`.
  static Result<std::shared_ptr<Client>> create(ClientConfig config, boost::asio::any_io_executor executor,
                                                ClientOptions options = {});

  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Returns once every task on the tracker has ended, those started meanwhile included;
  // no time limit of its own (the caller puts one around it). The tracker takes tasks as
  // before afterwards, also when the wait was cancelled.
  boost::asio::awaitable<void> settle();

  // The account's states: the current one at once, then the newest after each change.
  auth::AccountStateStream account_states() const { return account_->states(); }

  // The signed-in account's id, if any.
  std::optional<std::string> current_account() const { return auth_session_->current_account(); }

  const net::HttpClient& mothership_client() const { return mothership_client_; }
  // The auth hub's client that follows no redirects.
  const net::HttpClient& auth_hub_client() const { return auth_hub_client_; }
  const std::string& auth_hub_url() const { return auth_hub_url_; }
  const std::string& app_server_url() const { return app_server_url_; }
  const std::string& store_url() const { return store_url_; }
  const std::string& host_locale() const { return host_locale_; }

  const std::shared_ptr<StateDatabase>& database() const { return database_; }
  const std::shared_ptr<SecureStore>& secure_store() const { return secure_store_; }
  const std::shared_ptr<auth::AuthSession>& auth_session() const { return auth_session_; }
  const call::Api& mothership_api() const { return mothership_api_; }
  const call::Api& auth_hub_api() const { return auth_hub_api_; }
  const call::Api& store_api() const { return store_api_; }
  const call::Api& app_server_api() const { return app_server_api_; }
  const auth::IdentifiedApi& identified_api() const { return identified_api_; }
  const std::shared_ptr<auth::Account>& account() const { return account_; }
  const std::shared_ptr<mqtt::DeviceGateway>& device_gateway() const { return device_gateway_; }
  const std::shared_ptr<mqtt::MqttManager>& mqtt() const { return mqtt_; }
  const std::shared_ptr<auth::AuthGateway>& auth_gateway() const { return auth_gateway_; }
  const std::shared_ptr<CompanionService>& companion() const { return companion_; }
  PageRegistry<auth::BrowserSignIn>& browser_sign_ins() { return browser_sign_ins_; }
  // The browser sign-in's pages and the app's links.
  auth::AuthService& auth_service() { return *auth_service_; }
  const runtime::TaskTracker& tracker() const { return tracker_; }
  const boost::asio::any_io_executor& executor() const { return executor_; }
  const std::shared_ptr<runtime::Clock>& clock() const { return clock_; }

 private:
  struct Parts;
  explicit Client(Parts parts);

  net::HttpClient mothership_client_;
  net::HttpClient auth_hub_client_;
  std::string auth_hub_url_;
  std::string app_server_url_;
  std::string store_url_;
  std::string host_locale_;
  std::shared_ptr<StateDatabase> database_;
  std::shared_ptr<SecureStore> secure_store_;
  std::shared_ptr<auth::AuthSession> auth_session_;
  call::Api mothership_api_;
  call::Api auth_hub_api_;
  call::Api store_api_;
  call::Api app_server_api_;
  auth::IdentifiedApi identified_api_;
  std::shared_ptr<auth::Account> account_;
  std::shared_ptr<mqtt::DeviceGateway> device_gateway_;
  std::shared_ptr<mqtt::MqttManager> mqtt_;
  std::shared_ptr<auth::AuthGateway> auth_gateway_;
  std::shared_ptr<CompanionService> companion_;
  PageRegistry<auth::BrowserSignIn> browser_sign_ins_;
  runtime::TaskTracker tracker_;
  boost::asio::any_io_executor executor_;
  std::shared_ptr<runtime::Clock> clock_;
  std::unique_ptr<auth::AuthService> auth_service_;  // on browser_sign_ins_
};

}  // namespace brivane_core::client

/*
 * Builds a Client from a configuration in one pass and lets a caller wait for its background
 * tasks. Creation goes from the local files to the network clients, then to the session and the
 * objects that share it. Each result is collected in a Parts value, and the private constructor
 * moves that value into the client's members. A step that fails returns at once, so no half-built
 * Client exists. The order of the steps matters, because later ones take objects made by earlier
 * ones.
 */
#include "core/src/client/client.h"

namespace brivane_core::client {

namespace asio = boost::asio;

// The optional members let this start empty and be filled step by step, while Client itself holds
// plain values. The constructor dereferences them unchecked, so create() must fill each one before
// it calls new.
struct Client::Parts {
  std::optional<net::HttpClient> mothership_client;
  std::optional<net::HttpClient> auth_hub_client;
  ClientConfig config;
  std::shared_ptr<StateDatabase> database;
  std::shared_ptr<SecureStore> secure_store;
  std::shared_ptr<auth::AuthSession> auth_session;
  std::optional<call::Api> mothership_api;
  std::optional<call::Api> auth_hub_api;
  std::optional<call::Api> store_api;
  std::optional<call::Api> app_server_api;
  std::optional<auth::IdentifiedApi> identified_api;
  std::shared_ptr<auth::Account> account;
  std::shared_ptr<mqtt::DeviceGateway> device_gateway;
  std::shared_ptr<mqtt::MqttManager> mqtt;
  std::shared_ptr<auth::AuthGateway> auth_gateway;
  std::shared_ptr<CompanionService> companion;
  runtime::TaskTracker tracker;
  asio::any_io_executor executor;
  std::shared_ptr<runtime::Clock> clock;
};

Result<std::shared_ptr<Client>> Client::create(ClientConfig config, asio::any_io_executor executor,
                                               ClientOptions options) {
  auto checked = check_client_config(config);
  if (!checked) return fail(std::move(checked).error());

  Parts parts;
  parts.executor = std::move(executor);
  parts.clock = options.clock ? options.clock : runtime::system_clock();
  // Shared by all HTTP clients made below, so they run on the same clock and accept the same extra
  // authority.
  const net::HttpClientOptions http_options{parts.clock, options.extra_trusted_ca_pem};
  auto http_client = [&](const std::string& url) {
    return net::HttpClient::create(url, config.user_agent, http_options);
  };

  auto database = StateDatabase::open(config.state_directory);
  if (!database) return fail(std::move(database).error());
  parts.database = *database;

  // The store takes the open database, so it comes second. A given protection goes through
  // create(), none through open().
  auto store = options.data_protection
                   ? SecureStore::create(config.secure_store_service, parts.database, options.data_protection)
                   : SecureStore::open(config.secure_store_service, parts.database);
  if (!store) return fail(std::move(store).error());
  parts.secure_store = *store;

  // One client serves the session, the main API and the identified API. It is passed on without a
  // move, because later steps still read it.
  auto mothership = http_client(config.mothership_url);
  if (!mothership) return fail(std::move(mothership).error());
  parts.mothership_client = *mothership;

  // The session's hook reaches the account, which is built below, only weakly.
  auto account_slot = std::make_shared<std::weak_ptr<auth::Account>>();
  // The account holds the session, so a strong pointer back from this hook would form a cycle and
  // neither would be freed. The slot stays empty until the account is assigned to it further down.
  parts.auth_session = std::make_shared<auth::AuthSession>(
      *mothership, parts.secure_store, [account_slot] { auth::Account::on_session_expired(*account_slot); },
      parts.clock);
  parts.mothership_api.emplace(*mothership, parts.auth_session);

  // The gateway, the MQTT manager and the account are made in this order because each is handed
  // the one before.
  parts.device_gateway = std::make_shared<mqtt::DeviceGateway>(parts.auth_session, *parts.mothership_api,
                                                               parts.database, parts.secure_store);
  parts.mqtt =
      mqtt::MqttManager::create(parts.device_gateway, config.mqtt_client_id_prefix, parts.executor, parts.clock);

  parts.account = auth::Account::create(auth::Account::Parts{
      .auth_session = parts.auth_session,
      .mothership_api = *parts.mothership_api,
      .database = parts.database,
      .secure_store = parts.secure_store,
      .mqtt = parts.mqtt,
      .current_account_key = config.current_account_key,
      .tracker = parts.tracker,
      .executor = parts.executor,
      .clock = parts.clock,
  });
  *account_slot = parts.account;

  // Pairs each address with the optional it fills. The pairs hold pointers, so emplace() writes
  // straight into parts, and the first address that fails ends the creation.
  for (auto [url, api] :
       {std::pair{&config.auth_hub_url, &parts.auth_hub_api}, std::pair{&config.store_url, &parts.store_api},
        std::pair{&config.app_server_url, &parts.app_server_api}}) {
    auto service = http_client(*url);
    if (!service) return fail(std::move(service).error());
    api->emplace(std::move(*service), parts.auth_session);
  }

  // Stays empty when there is no companion address. The service object is made either way, so
  // companion() is not null in a built client.
  std::optional<call::Api> companion_api;
  if (!config.companion_url.empty()) {
    auto companion = http_client(config.companion_url);
    if (!companion) return fail(std::move(companion).error());
    companion_api.emplace(std::move(*companion), parts.auth_session);
  }
  parts.companion = std::make_shared<CompanionService>(std::move(companion_api), config.companion_url,
                                                       config.user_agent, parts.database, parts.account);

  parts.identified_api = auth::IdentifiedApi{*mothership, config.client_name, config.device_info, parts.auth_session};

  auto gateway = auth::AuthGateway::create(*parts.identified_api, parts.account, parts.secure_store,
                                           config.mothership_url, config.sign_in_client_id);
  if (!gateway) return fail(std::move(gateway).error());
  parts.auth_gateway = *gateway;

  // A second client for the auth hub's address, apart from the one inside auth_hub_api.
  auto auth_hub = net::HttpClient::create_without_redirects(config.auth_hub_url, config.user_agent, http_options);
  if (!auth_hub) return fail(std::move(auth_hub).error());
  parts.auth_hub_client = *auth_hub;

  // Moved only now, since the steps above and the http_client lambda read config by reference.
  parts.config = std::move(config);
  // The constructor is private, which rules out std::make_shared here.
  return std::shared_ptr<Client>(new Client(std::move(parts)));
}

// The sign-in context at the end reads members, not parts, whose pointers have been moved out by
// then. This works because auth_service_ is declared last in the class, so the members it uses are
// built before it and destroyed after it.
Client::Client(Parts parts)
    : mothership_client_(std::move(*parts.mothership_client)),
      auth_hub_client_(std::move(*parts.auth_hub_client)),
      auth_hub_url_(std::move(parts.config.auth_hub_url)),
      app_server_url_(std::move(parts.config.app_server_url)),
      store_url_(std::move(parts.config.store_url)),
      host_locale_(std::move(parts.config.host_locale)),
      database_(std::move(parts.database)),
      secure_store_(std::move(parts.secure_store)),
      auth_session_(std::move(parts.auth_session)),
      mothership_api_(std::move(*parts.mothership_api)),
      auth_hub_api_(std::move(*parts.auth_hub_api)),
      store_api_(std::move(*parts.store_api)),
      app_server_api_(std::move(*parts.app_server_api)),
      identified_api_(std::move(*parts.identified_api)),
      account_(std::move(parts.account)),
      device_gateway_(std::move(parts.device_gateway)),
      mqtt_(std::move(parts.mqtt)),
      auth_gateway_(std::move(parts.auth_gateway)),
      companion_(std::move(parts.companion)),
      tracker_(std::move(parts.tracker)),
      executor_(std::move(parts.executor)),
      clock_(std::move(parts.clock)),
      auth_service_(std::make_unique<auth::AuthService>(auth::SignInContext{auth_gateway_, executor_, clock_, nullptr},
                                                        browser_sign_ins_)) {}

// Runs on the client's own tracker, so the client must outlive the returned awaitable.
asio::awaitable<void> Client::settle() {
  // Reopened however the wait ends: a caller that gives up after its time limit must not
  // leave the tracker closed.
  struct Reopen {
    runtime::TaskTracker& tracker;
    ~Reopen() { tracker.reopen(); }
  } reopen{tracker_};
  // Closing does not turn tasks away: one spawned from here on is still counted and waited for.
  tracker_.close();
  auto waiting = tracker_.wait();
  co_await std::move(waiting);
}

}  // namespace brivane_core::client

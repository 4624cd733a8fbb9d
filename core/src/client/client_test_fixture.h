// For tests: a whole Client over a real state database and secure store, talking to the
// loopback stand-in over TLS, with every timer and the wall clock on a manual clock. After
// every test, no log line may carry a token that went over the wire.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "core/log-file/src/capturing_logger.h"
#include "core/src/auth/auth_test_fixture.h"
#include "core/src/auth/session.h"
#include "core/src/client/client.h"
#include "core/src/net/testing_support.h"
#include "core/src/runtime/runtime.h"
#include "platform/testing/scripted_data_protection.h"
#include "platform/testing/temp_dir.h"
#include "tools/standin/standin.h"

namespace brivane_core::client::testing {

// Seconds since 1970 on the fixture's wall clock, and access tokens' expiries.
using auth::testing::kFresh;
using auth::testing::kNow;
using auth::testing::kStale;

class ClientFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    standin.mothership().set_access_exp(kFresh + 3600);  // tokens that refreshes hand out
  }

  void TearDown() override {
    for (const auto& request : standin.requests()) {
      if (auto token = request.bearer()) {
        EXPECT_FALSE(logs->mentions(*token)) << "a log line carries a token";
      }
    }
  }

  // Every address at the stand-in; every name as the app fills it in.
  ClientConfig config() const {
    return ClientConfig{
        .mothership_url = standin.url(),
        .auth_hub_url = standin.url(),
        .app_server_url = standin.url(),
        .store_url = standin.url(),
        .companion_url = standin.url(),
        .state_directory = (dir / "state").string(),
        .secure_store_service = "brivane-test",
        .user_agent = net::testing::kUserAgent,
        .client_name = "BRIVANE Companion",
        .device_info = companion_device_info(),
        .current_account_key = "current_account",
        .mqtt_client_id_prefix = "companion",
        .host_locale = "en-US",
        .sign_in_client_id = "companion",
    };
  }

  ClientOptions options() const { return ClientOptions{clock, standin.ca_pem(), protection}; }

  Result<std::shared_ptr<Client>> create(ClientConfig with) {
    return Client::create(std::move(with), runtime.executor(), options());
  }

  // The client of config(); the test ends when it cannot be built.
  Client& client() {
    if (!client_) {
      auto made = create(config());
      EXPECT_TRUE(made) << made.error().to_string();
      if (!made) throw std::runtime_error("the client cannot be built");
      client_ = *made;
    }
    return *client_;
  }
  auth::Account& account() { return *client().account(); }

  template <typename T>
  T run(boost::asio::awaitable<T> task) {
    return runtime.block_on(std::move(task));
  }

  // Starts `task` on the runtime; the future is ready once it has ended.
  std::future<bool> start(boost::asio::awaitable<void> task) {
    return net::testing::start(runtime, ended(std::move(task)));
  }
  static boost::asio::awaitable<bool> ended(boost::asio::awaitable<void> task) {
    co_await std::move(task);
    co_return true;
  }
  static bool ready(std::future<bool>& future) {
    return future.wait_for(std::chrono::seconds(10)) == std::future_status::ready && future.get();
  }

  bool logged(brivane_log::Level level, std::string_view target, std::string_view message) const {
    for (const auto& record : logs->records()) {
      if (record.level == level && record.target == target && record.message == message) return true;
    }
    return false;
  }

  // What an earlier start left: the install marker, the current account and its session,
  // known to the stand-in.
  brivane_standin::Mothership::Tokens stored_session(const std::string& account, double access_exp = kFresh) {
    auto tokens = standin.mothership().sign_in(account, access_exp);
    mark_installed();
    set_kv("current_account", account);
    write_secret(auth::access_token_key(account), tokens.access_token);
    write_secret(auth::refresh_token_key(account), tokens.refresh_token);
    return tokens;
  }

  // The same, opened: the account SignedIn with its profile.
  brivane_standin::Mothership::Tokens signed_in(const std::string& account) {
    auto tokens = stored_session(account);
    run(account_open());
    return tokens;
  }

  boost::asio::awaitable<void> account_open() { return account().open(); }

  void mark_installed() { set_kv("auth.installMarker.v1", "1"); }
  void set_kv(const std::string& key, const std::string& value) { EXPECT_TRUE(client().database()->set(key, value)); }
  std::optional<std::string> kv(const std::string& key) {
    auto value = client().database()->get(key);
    EXPECT_TRUE(value);
    return value ? *value : std::nullopt;
  }
  void write_secret(const std::string& key, const std::string& value) {
    EXPECT_TRUE(run(client().secure_store()->write(key, value)));
  }
  std::optional<std::string> secret(const std::string& key) {
    auto value = run(client().secure_store()->read(key));
    EXPECT_TRUE(value);
    return value ? *value : std::nullopt;
  }

  // Settles the client (every background task of a sign-out has ended).
  void settle() { run(client().settle()); }

  brivane_log::ScopedLogCapture logs;
  runtime::Runtime runtime{{.worker_threads = 2, .blocking_threads = 1}};
  brivane_standin::StandIn standin;
  brivane_platform::testing::TempDir dir;
  std::shared_ptr<brivane_platform::testing::ScriptedDataProtection> protection =
      std::make_shared<brivane_platform::testing::ScriptedDataProtection>();
  std::shared_ptr<runtime::ManualClock> clock =
      std::make_shared<runtime::ManualClock>(static_cast<std::int64_t>(kNow) * 1000);

 private:
  std::shared_ptr<Client> client_;
};

}  // namespace brivane_core::client::testing

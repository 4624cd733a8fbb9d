// For tests: an AuthSession over a real state database and secure store, talking to the
// loopback stand-in over TLS, with its wall clock on a manual clock so that tokens can be
// made fresh or stale at will. After every test, no log line may carry any token that went
// over the wire.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "core/log-file/src/capturing_logger.h"
#include "core/src/auth/auth_session.h"
#include "core/src/net/testing_support.h"
#include "core/src/runtime/runtime.h"
#include "core/src/secure_store/secure_store.h"
#include "core/src/storage/other_connection_for_tests.h"
#include "core/src/storage/state_database.h"
#include "platform/testing/scripted_data_protection.h"
#include "platform/testing/temp_dir.h"
#include "tools/standin/standin.h"

namespace brivane_core::auth::testing {

// Seconds since 1970 on the fixture's wall clock.
inline constexpr double kNow = 1'700'000'000;
inline constexpr double kFresh = kNow + 3600;
inline constexpr double kStale = kNow + 30;  // within the grace window

class AuthFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto database = StateDatabase::open(dir.path());
    ASSERT_TRUE(database);
    database_ = *database;
    auto opened = SecureStore::create("brivane-test", database_, protection);
    ASSERT_TRUE(opened);
    store = *opened;
    backend = std::make_unique<net::HttpClient>(net::testing::client_for(standin));
    session = std::make_shared<AuthSession>(
        *backend, store, [this] { ++hook_calls; }, clock);
    standin.mothership().set_access_exp(kFresh + 3600);  // tokens that refreshes hand out
  }

  void TearDown() override {
    for (const auto& request : standin.requests()) {
      if (auto token = request.bearer()) {
        EXPECT_FALSE(logs->mentions(*token)) << "a log line carries a token";
      }
    }
  }

  template <typename T>
  T run(boost::asio::awaitable<T> task) {
    return runtime.block_on(std::move(task));
  }

  // A session that the stand-in knows, put in as the restore at start would.
  brivane_standin::Mothership::Tokens signed_in(const std::string& account, double access_exp) {
    auto tokens = standin.mothership().sign_in(account, access_exp);
    (*session->lock()) = Session{account, tokens.access_token, tokens.refresh_token};
    EXPECT_TRUE(run(session->store_tokens(account, tokens.access_token, tokens.refresh_token)));
    return tokens;
  }

  std::optional<std::string> stored(const std::string& key) {
    auto value = run(store->read(key));
    EXPECT_TRUE(value);
    return value ? *value : std::nullopt;
  }

  void refuse_deletes() {
    brivane_core::testing::OtherConnection(dir / StateDatabase::kFileName)
        .exec("CREATE TRIGGER refuse BEFORE DELETE ON secrets BEGIN SELECT RAISE(ABORT, 'refused'); END");
  }

  brivane_log::ScopedLogCapture logs;
  runtime::Runtime runtime{{.worker_threads = 2, .blocking_threads = 1}};
  brivane_standin::StandIn standin;
  brivane_platform::testing::TempDir dir;
  std::shared_ptr<brivane_platform::testing::ScriptedDataProtection> protection =
      std::make_shared<brivane_platform::testing::ScriptedDataProtection>();
  std::shared_ptr<runtime::ManualClock> clock =
      std::make_shared<runtime::ManualClock>(static_cast<std::int64_t>(kNow) * 1000);
  std::shared_ptr<StateDatabase> database_;
  std::shared_ptr<SecureStore> store;
  std::unique_ptr<net::HttpClient> backend;
  std::shared_ptr<AuthSession> session;
  std::atomic<int> hook_calls{0};
};

}  // namespace brivane_core::auth::testing

// The client's configuration checks and construction, its settling, and its account-state
// stream, against the loopback stand-in.
#include "core/src/client/client.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/src/client/client_test_fixture.h"
#include "core/src/runtime/spawn.h"
#include "core/src/runtime/time_limit.h"

namespace brivane_core::client {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Adds to the shared fixture a way to read a creation's result as plain text, so that a table row
// can state it in one string.
class ClientTest : public testing::ClientFixture {
 protected:
  // The error text of building a client of `config`; "(built)" when it was built.
  std::string outcome_of(const ClientConfig& with) {
    auto made = create(with);
    if (made) return "(built)";
    // A failed expectation does not stop the function, so an error of another kind is reported
    // here and its full text is still returned for the comparison.
    EXPECT_TRUE(made.error().as<InvalidRequest>()) << made.error().to_string();
    return made.error().as<InvalidRequest>() ? made.error().as<InvalidRequest>()->what : made.error().to_string();
  }
};

// Each row breaks a fresh, valid configuration. Rows with two mistakes fix the order of the
// checks, and the "(built)" rows mark what is just barely accepted.
TEST_F(ClientTest, TheConfigurationIsCheckedInOrderBeforeAnythingIsMade) {
  const struct {
    const char* name;
    void (*change)(ClientConfig&);
    const char* outcome;
  } cases[] = {
      {"a trailing slash wins over emptiness",
       [](ClientConfig& c) {
         // Both values are wrong, and the URL must be named, since all URL checks come before the
         // emptiness checks.
         c.auth_hub_url += "/";
         c.state_directory.clear();
       },
       "auth_hub_url must be an https URL without a trailing slash"},
      {"the URLs in their order",
       [](ClientConfig& c) {
         // The store address is changed first, yet the app server's is reported: the order of the
         // check decides.
         c.store_url = "http://store";
         c.app_server_url = "ftp://app";
       },
       "app_server_url must be an https URL without a trailing slash"},
      {"the scheme alone", [](ClientConfig& c) { c.mothership_url = "https://"; },
       "mothership_url must be an https URL without a trailing slash"},
      {"the scheme and one letter", [](ClientConfig& c) { c.store_url = "https://a"; }, "(built)"},
      {"an upper-case scheme", [](ClientConfig& c) { c.mothership_url = "HTTPS://example.test"; },
       "mothership_url must be an https URL without a trailing slash"},
      {"a companion URL with a trailing slash", [](ClientConfig& c) { c.companion_url = "https://c.test/"; },
       "companion_url must be an https URL without a trailing slash"},
      {"no companion service", [](ClientConfig& c) { c.companion_url.clear(); }, "(built)"},
      {"emptiness in its order",
       [](ClientConfig& c) {
         // user_agent stands before host_locale in the list of required values, so it is the one
         // named.
         c.host_locale.clear();
         c.user_agent.clear();
       },
       "user_agent is empty"},
      {"an empty state directory", [](ClientConfig& c) { c.state_directory.clear(); }, "state_directory is empty"},
      {"an empty secure-store service", [](ClientConfig& c) { c.secure_store_service.clear(); },
       "secure_store_service is empty"},
      {"an empty account key", [](ClientConfig& c) { c.current_account_key.clear(); }, "current_account_key is empty"},
      {"an empty MQTT prefix", [](ClientConfig& c) { c.mqtt_client_id_prefix.clear(); },
       "mqtt_client_id_prefix is empty"},
      {"an empty locale", [](ClientConfig& c) { c.host_locale.clear(); }, "host_locale is empty"},
      {"255 two-byte characters", [](ClientConfig& c) { c.device_info = repeated("é", 255); }, "(built)"},
      {"256 characters", [](ClientConfig& c) { c.device_info = repeated("é", 256); },
       "device_info is longer than 255 characters"},
      {"an empty device info", [](ClientConfig& c) { c.device_info.clear(); }, "device_info is empty"},
      {"an empty sign-in client id", [](ClientConfig& c) { c.sign_in_client_id.clear(); }, "(built)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClientConfig with = config();
    // Each row gets its own folder, so a row that builds a client cannot make the folder check of
    // another row fail. It is set before the change, which lets a row clear it again.
    with.state_directory = (dir / c.name).string();
    c.change(with);
    const std::string outcome = outcome_of(with);
    EXPECT_EQ(outcome, c.outcome);
    // A built client does make its folder, and an empty path names none, so both are left out of
    // this check.
    if (outcome != "(built)" && !with.state_directory.empty()) {
      EXPECT_FALSE(std::filesystem::exists(with.state_directory)) << "a refused configuration made its folder";
    }
  }
}

// The first two checks take the architecture from the function itself and so hold on any
// processor. Only the x86_64 branch compares it with a fixed name.
TEST(ClientConfigTest, TheUserAgentAndTheDeviceNameTheSystemTheBuildRunsOn) {
  const std::string architecture(build_architecture());
  EXPECT_EQ(companion_user_agent("1.4.0"), "BRIVANE/1.4.0 (Companion; linux; " + architecture + ")");
  EXPECT_EQ(companion_device_info(), "Companion · Linux " + architecture);
#if defined(__x86_64__)
  EXPECT_EQ(architecture, "x86_64");
#endif
}

// Comparing the session pointers shows that the APIs share one session object, not equal copies.
// The checks at the end show that building a client sends nothing and leaves nobody signed in.
TEST_F(ClientTest, BuildsEveryPartOverOneSessionAndNoRequest) {
  Client& built = client();
  EXPECT_TRUE(std::filesystem::exists(dir / "state" / "state.sqlite"));
  EXPECT_EQ(built.mothership_client().base_url(), standin.url());
  EXPECT_EQ(built.mothership_client().user_agent(), net::testing::kUserAgent);
  EXPECT_EQ(built.mothership_api().auth_session(), built.auth_session());
  EXPECT_EQ(built.store_api().auth_session(), built.auth_session());
  EXPECT_EQ(built.identified_api().device_info, companion_device_info());
  EXPECT_EQ(built.mqtt()->client_id_prefix(), "companion");
  EXPECT_EQ(built.mqtt()->connection_count(), 0u);
  EXPECT_EQ(built.auth_gateway()->origin(), standin.url());
  EXPECT_EQ(built.auth_gateway()->sign_in_client_id(), "companion");
  EXPECT_EQ(built.auth_gateway()->account(), built.account());

  const auto& companion = *built.companion();
  ASSERT_TRUE(companion.companion_api());
  EXPECT_EQ(companion.companion_api()->service().base_url(), standin.url());
  EXPECT_EQ(companion.companion_url(), standin.url());
  EXPECT_EQ(companion.user_agent(), net::testing::kUserAgent);
  EXPECT_EQ(companion.account(), built.account());

  EXPECT_EQ(built.account()->state(), auth::AccountState{});
  EXPECT_EQ(built.current_account(), std::nullopt);
  EXPECT_EQ(standin.requests().size(), 0u);
}

// The companion object still exists without an address, but its API, address and user agent are
// all unset, even though the configuration has a user agent. Asking for the companion account then
// gives a domain error, not a crash or a request.
TEST_F(ClientTest, WithoutACompanionServiceThereIsNoCompanionApi) {
  ClientConfig with = config();
  with.companion_url.clear();
  auto made = create(with);
  ASSERT_TRUE(made);
  const auto& companion = *(*made)->companion();
  EXPECT_FALSE(companion.companion_api());
  EXPECT_FALSE(companion.companion_url());
  EXPECT_FALSE(companion.user_agent());
  EXPECT_EQ(call::companion_account(companion.companion_api()).error(),
            CoreError::domain(DomainErrorCode::CompanionNotDeployed, 0));
}

// The origin is the normalised scheme, host and port. In the first row the host becomes lower
// case, and port 443, the https default, and the path "/v1" are dropped. The gateway keeps the
// configured address unchanged beside it.
TEST_F(ClientTest, TheSignInOriginNamesOnlyAPortThatIsNotTheDefault) {
  const struct {
    const char* url;
    const char* origin;
  } cases[] = {
      {"https://Api.Example.test:443/v1", "https://api.example.test"},
      {"https://api.example.test:8443", "https://api.example.test:8443"},
      {"https://[::1]:8443", "https://[::1]:8443"},
  };
  for (const auto& c : cases) {
    ClientConfig with = config();
    with.mothership_url = c.url;
    auto made = create(with);
    ASSERT_TRUE(made) << made.error().to_string();
    EXPECT_EQ((*made)->auth_gateway()->origin(), c.origin);
    EXPECT_EQ((*made)->auth_gateway()->mothership_url(), c.url);
  }
}

// The space inside the host gets past the configuration check, which looks only at the start and
// end of an address. The error therefore comes after the database was opened, and its file
// remains.
TEST_F(ClientTest, AMothershipAddressThatIsNoURLFailsAfterTheFilesAreMade) {
  ClientConfig with = config();
  with.mothership_url = "https://exa mple.test";
  auto made = create(with);
  ASSERT_FALSE(made);
  ASSERT_TRUE(made.error().as<InvalidRequest>()) << made.error().to_string();
  EXPECT_TRUE(made.error().as<InvalidRequest>()->what.starts_with("the Mothership's address: "))
      << made.error().to_string();
  EXPECT_TRUE(std::filesystem::exists(dir / "state" / "state.sqlite"));
}

// The configuration is valid and only the certificate text is bad, so the error is a
// TransportFailure, not an InvalidRequest.
TEST_F(ClientTest, AnHttpClientThatCannotStartIsTheError) {
  auto options = this->options();
  options.extra_trusted_ca_pem = "not a certificate";
  auto made = Client::create(config(), runtime.executor(), options);
  ASSERT_FALSE(made);
  EXPECT_TRUE(made.error().as<TransportFailure>()) << made.error().to_string();
}

// Time moves only when the test advances the clock, so each step first waits until the expected
// number of sleepers is registered. Advancing earlier could miss a sleep that has not begun.
TEST_F(ClientTest, SettleWaitsForEveryTrackedTaskAndTracksAgainAfterwards) {
  Client& built = client();
  run(built.settle());  // nothing tracked: at once
  EXPECT_FALSE(built.tracker().is_closed());

  auto sleeper = [this]() -> asio::awaitable<void> { co_await clock->sleep_for(2s); };
  built.tracker().spawn(built.executor(), sleeper);
  auto settling = start(built.settle());
  // Waiting for the closed state makes sure that settle() is already under way before the second
  // task is spawned.
  ASSERT_TRUE(net::testing::eventually([&] { return built.tracker().is_closed(); }));
  ASSERT_TRUE(clock->wait_for_sleepers(1));

  // A task started while the tracker is closed is waited for too.
  built.tracker().spawn(built.executor(), sleeper);
  ASSERT_TRUE(clock->wait_for_sleepers(2));
  // Polls without blocking: two tasks still sleep, so the wait must not have ended.
  EXPECT_NE(settling.wait_for(0s), std::future_status::ready);
  // The clock has not moved since the first sleep began, so both 2-second sleeps end with this one
  // step.
  clock->advance(2s);
  ASSERT_TRUE(ready(settling));
  EXPECT_FALSE(built.tracker().is_closed());
  EXPECT_EQ(built.tracker().len(), 0u);

  // A second round shows that the reopened tracker counts tasks as before: one while the task
  // sleeps, none after settling.
  built.tracker().spawn(built.executor(), sleeper);
  EXPECT_EQ(built.tracker().len(), 1u);
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  clock->advance(2s);
  run(built.settle());
  EXPECT_EQ(built.tracker().len(), 0u);
}

// The task sleeps for 10 seconds and the limit is 3, so the limit ends the wait first. The tracker
// must be open again although its task is still running.
TEST_F(ClientTest, ASettleThatIsGivenUpOnLeavesTheTrackerOpen) {
  Client& built = client();
  built.tracker().spawn(built.executor(), [this]() -> asio::awaitable<void> { co_await clock->sleep_for(10s); });
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  auto abandoned = net::testing::start(runtime, runtime::with_time_limit(*clock, 3s, built.settle()));
  // The two sleepers are the task and the timer of the time limit.
  ASSERT_TRUE(clock->wait_for_sleepers(2));
  clock->advance(3s);
  // This limit is in real time and only keeps a broken wait from hanging the test.
  ASSERT_EQ(abandoned.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(abandoned.get());
  EXPECT_FALSE(built.tracker().is_closed());
  // 3 and 7 seconds make up the task's 10, so its sleep is released before the test ends.
  clock->advance(7s);
}

// The first next() gives the current state at once. After the client is dropped, the stream
// reports its end with an empty value, so a reader is not left waiting for a change that cannot
// come.
TEST_F(ClientTest, TheAccountStateStreamEndsWithTheClient) {
  auto made = create(config());
  ASSERT_TRUE(made);
  auto states = (*made)->account_states();
  EXPECT_EQ(run(states.next()), auth::AccountState{});
  made->reset();
  EXPECT_EQ(run(states.next()), std::nullopt);
}

}  // namespace
}  // namespace brivane_core::client

// The HTTP client against the loopback stand-in over real TLS.
#include "core/src/net/http_client.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include <regex>

#include "core/log-file/src/capturing_logger.h"
#include "core/src/mothership/records.h"
#include "core/src/net/testing_support.h"

namespace brivane_core::net {
namespace {

namespace asio = boost::asio;
using brivane_log::Level;
using brivane_standin::Action;
using brivane_standin::Service;
using brivane_standin::StandIn;
using namespace std::chrono_literals;

class HttpClientTest : public ::testing::Test {
 protected:
  // Sends on the runtime and waits for the outcome; the answer's body is read when asked.
  Result<HttpAnswer> send(const HttpClient& client, const Endpoint& endpoint,
                          std::optional<std::string> token = std::nullopt, bool resend = false) {
    // Each co_await stands alone in its statement: g++ 12 mishandles temporaries around
    // suspensions inside larger expressions.
    return runtime.block_on([&]() -> asio::awaitable<Result<HttpAnswer>> {
      if (resend) {
        auto answer = co_await client.send_with_resend(endpoint, token);
        co_return answer;
      }
      auto answer = co_await client.send(endpoint, token);
      co_return answer;
    }());
  }

  Result<std::string> body_of(HttpAnswer& answer) {
    return runtime.block_on([&]() -> asio::awaitable<Result<std::string>> {
      auto body = co_await answer.read_body();
      co_return body;
    }());
  }

  bool logged(Level level, const std::string& pattern) const {
    const std::regex re(pattern);
    for (const auto& record : logs->records()) {
      if (record.level == level && record.target == "brivane_core::net::http" && std::regex_match(record.message, re)) {
        return true;
      }
    }
    return false;
  }

  brivane_log::ScopedLogCapture logs;
  runtime::Runtime runtime{{.worker_threads = 2}};
  StandIn standin;
};

TEST_F(HttpClientTest, SendsTheStandardHeadersAndLogsTheRequestAndItsAnswer) {
  auto tokens = standin.mothership().sign_in("42");
  auto client = testing::client_for(standin);
  auto answer = send(client, Endpoint(HttpMethod::Get, "profile/me"), tokens.access_token);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status(), 200u);
  EXPECT_EQ(answer->header("content-type"), "application/json");
  auto body = body_of(*answer);
  ASSERT_TRUE(body);
  EXPECT_NE(body->find("\"nickname\":\"Account 42\""), std::string::npos);

  auto seen = standin.requests_to("GET", "profile/me");
  ASSERT_EQ(seen.size(), 1u);
  const auto& headers = seen[0].headers;
  ASSERT_GE(headers.size(), 4u);
  EXPECT_EQ(headers[0], (HttpHeader{"Host", fmt::format("127.0.0.1:{}", standin.port())}));
  EXPECT_EQ(headers[1], (HttpHeader{"Accept", "application/json"}));
  EXPECT_EQ(headers[2], (HttpHeader{"User-Agent", testing::kUserAgent}));
  EXPECT_EQ(headers[3], (HttpHeader{"Authorization", "Bearer " + tokens.access_token}));
  EXPECT_FALSE(seen[0].header("Content-Type"));

  EXPECT_TRUE(logs->has(Level::Debug, fmt::format("-> GET {}/profile/me", standin.url())));
  EXPECT_TRUE(logged(Level::Debug, R"(<- GET profile/me 200 in \d+ms)"));
}

TEST_F(HttpClientTest, TheEndpointsOwnBearerWinsAndNoTokenMeansNoAuthorization) {
  auto client = testing::client_for(standin);
  Endpoint own(HttpMethod::Post, "logout");
  own.bearer = "refresh-token";
  ASSERT_TRUE(send(client, own, "access-token"));
  ASSERT_TRUE(send(client, Endpoint(HttpMethod::Get, "devices")));
  EXPECT_EQ(standin.requests_to("POST", "logout").at(0).bearer(), "refresh-token");
  EXPECT_FALSE(standin.requests_to("GET", "devices").at(0).header("Authorization"));
}

TEST_F(HttpClientTest, BodiesQueriesAndExtraHeadersGoOutAsHeldAndNeverIntoTheLog) {
  auto client = testing::client_for(standin);
  Endpoint json(HttpMethod::Post, "computers");
  json.json_text(R"({"name":"desk-secret"})");
  json.headers = {{"X-Extra", "extra-secret"}};
  json.query = {"filter=query%20secret", "page=2"};
  ASSERT_TRUE(send(client, json, "token-secret"));
  Endpoint raw(HttpMethod::Patch, "computers/x");
  raw.body = RawBody{"raw-secret", "text/plain"};
  ASSERT_TRUE(send(client, raw));

  auto posted = standin.requests_to("POST", "computers").at(0);
  EXPECT_EQ(posted.target, "/computers?filter=query%20secret&page=2");
  EXPECT_EQ(posted.body, R"({"name":"desk-secret"})");
  EXPECT_EQ(posted.header("Content-Type"), "application/json");
  EXPECT_EQ(posted.header("X-Extra"), "extra-secret");
  EXPECT_EQ(posted.headers.at(3).name, "X-Extra");  // after Accept and User-Agent, before Authorization
  EXPECT_EQ(posted.headers.at(4).name, "Authorization");
  auto patched = standin.requests_to("PATCH", "computers/x").at(0);
  EXPECT_EQ(patched.body, "raw-secret");
  EXPECT_EQ(patched.header("Content-Type"), "text/plain");

  EXPECT_TRUE(logs->has(Level::Debug, fmt::format("-> POST {}/computers (2 query parameters)", standin.url())));
  EXPECT_TRUE(logs->has(Level::Debug, fmt::format("-> PATCH {}/computers/x (10 bytes)", standin.url())));
  for (auto secret : {"desk-secret", "extra-secret", "query%20secret", "page=2", "token-secret", "raw-secret"}) {
    EXPECT_FALSE(logs->mentions(secret)) << secret;
  }
}

TEST_F(HttpClientTest, AResendableGetAnswered503IsSentOnceMoreAfterAPause) {
  standin.script("GET", "profile/me", Action::reply(503));
  auto tokens = standin.mothership().sign_in("42");
  auto client = testing::client_for(standin);
  auto answer = send(client, Endpoint(HttpMethod::Get, "profile/me"), tokens.access_token, true);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status(), 200u);
  auto seen = standin.requests_to("GET", "profile/me");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_GE(seen[1].arrived - seen[0].arrived, 100ms);
  EXPECT_EQ(seen[1].bearer(), tokens.access_token);
  EXPECT_TRUE(logs->has(Level::Info, "GET profile/me answered 503; sending it once more"));
}

TEST_F(HttpClientTest, TheResendHappensOnceAndOnlyForResendableEndpoints) {
  auto client = testing::client_for(standin);
  standin.script("GET", "devices", Action::reply(503));
  standin.script("GET", "devices", Action::reply(502));
  auto twice = send(client, Endpoint(HttpMethod::Get, "devices"), std::nullopt, true);
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->status(), 502u);  // the second outcome, not repeated
  EXPECT_EQ(standin.count("GET", "devices"), 2u);

  standin.script("POST", "logout", Action::reply(503));
  Endpoint post(HttpMethod::Post, "logout");
  auto once = send(client, post, std::nullopt, true);
  ASSERT_TRUE(once);
  EXPECT_EQ(once->status(), 503u);
  EXPECT_EQ(post.check_status(once->status()).error(), CoreError::http(503));
  EXPECT_EQ(standin.count("POST", "logout"), 1u);

  standin.script("GET", "profile/me", Action::reply(404));
  auto not_found = send(client, Endpoint(HttpMethod::Get, "profile/me"), std::nullopt, true);
  ASSERT_TRUE(not_found);
  EXPECT_EQ(standin.count("GET", "profile/me"), 1u);
}

TEST_F(HttpClientTest, TheResendPauseRunsOnTheClientsClock) {
  auto clock = std::make_shared<runtime::ManualClock>();
  auto client = testing::client_for(standin, clock);
  standin.script("GET", "devices", Action::reply(500));
  const Endpoint devices(HttpMethod::Get, "devices");
  auto outcome = testing::start(runtime, client.send_with_resend(devices));
  ASSERT_TRUE(standin.wait_for("GET", "devices", 1));
  // Once the first exchange's limit is gone, the pause is the only sleeper until it passes.
  ASSERT_TRUE(testing::eventually(
      [&] { return clock->sleepers() == 1 && clock->next_deadline() == clock->now() + kResendPause; }));
  EXPECT_EQ(standin.count("GET", "devices"), 1u);
  clock->advance(kResendPause - 1ms);
  EXPECT_EQ(clock->sleepers(), 1u);
  clock->advance(1ms);
  ASSERT_EQ(outcome.wait_for(10s), std::future_status::ready);
  auto answer = outcome.get();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status(), 401u);  // the route's own answer: nobody is signed in
  EXPECT_EQ(standin.count("GET", "devices"), 2u);
}

TEST_F(HttpClientTest, ConnectionsAreKeptAliveAndReused) {
  auto client = testing::client_for(standin);
  auto copy = client;  // clones share the pool
  for (int i = 0; i < 3; ++i) {
    auto answer = send(i % 2 ? copy : client, Endpoint(HttpMethod::Get, "devices"));
    ASSERT_TRUE(answer);
    ASSERT_TRUE(body_of(*answer));
  }
  auto seen = standin.requests_to("GET", "devices");
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].connection, seen[1].connection);
  EXPECT_EQ(seen[1].connection, seen[2].connection);
}

TEST_F(HttpClientTest, CertificatesThatDoNotProveTheHostGiveOffline) {
  StandIn::Options wrong_names;
  wrong_names.certificate_names = {"elsewhere.test"};
  StandIn wrong_name(wrong_names);
  auto untrusted = HttpClient::create(standin.url(), testing::kUserAgent);  // the system's store only
  ASSERT_TRUE(untrusted);
  auto mismatched = testing::client_for(wrong_name);
  for (const auto* client : {&*untrusted, &mismatched}) {
    auto answer = send(*client, Endpoint(HttpMethod::Get, "profile/me"), "token");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), CoreError::transport(TransportReason::Offline));
  }
  EXPECT_EQ(standin.count("GET", "profile/me"), 0u);
  EXPECT_EQ(wrong_name.count("GET", "profile/me"), 0u);
  EXPECT_TRUE(logged(Level::Info,
                     R"(GET profile/me failed after \d+ms \(TRANSPORT_REASON_OFFLINE\): error trying to connect: .*certificate verify failed.*)"));
}

TEST_F(HttpClientTest, AClosedPortGivesOffline) {
  std::uint16_t port = 0;
  {
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
    port = acceptor.local_endpoint().port();
  }
  auto client = HttpClient::create(fmt::format("https://127.0.0.1:{}", port), testing::kUserAgent);
  ASSERT_TRUE(client);
  auto answer = send(*client, Endpoint(HttpMethod::Get, "profile/me"));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), CoreError::transport(TransportReason::Offline));
  EXPECT_TRUE(logged(Level::Info, R"(GET profile/me failed after \d+ms \(TRANSPORT_REASON_OFFLINE\): error trying to connect: .*)"));
  // The failure line never repeats the URL.
  for (const auto& record : logs->records()) {
    if (record.message.find("failed after") != std::string::npos) {
      EXPECT_EQ(record.message.find("https://"), std::string::npos) << record.message;
    }
  }
}

TEST_F(HttpClientTest, AnAnswerThatNeverComesTimesOutAtTheExchangeLimit) {
  auto clock = std::make_shared<runtime::ManualClock>();
  auto client = testing::client_for(standin, clock);
  standin.script("GET", "profile/me", Action::never_answer());
  const auto start = clock->now();
  const Endpoint profile(HttpMethod::Get, "profile/me");
  auto outcome = testing::start(runtime, client.send_with_resend(profile));
  ASSERT_TRUE(standin.wait_for("GET", "profile/me", 1));
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  EXPECT_EQ(clock->next_deadline(), start + kExchangeLimit);
  clock->advance(kExchangeLimit);
  ASSERT_EQ(outcome.wait_for(10s), std::future_status::ready);
  auto answer = outcome.get();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), CoreError::transport(TransportReason::Timeout));
  EXPECT_EQ(standin.count("GET", "profile/me"), 1u);  // a transport failure is never resent
  EXPECT_TRUE(logs->has(Level::Info, "GET profile/me failed after 60000ms (TRANSPORT_REASON_TIMEOUT): operation timed out"));
}

TEST_F(HttpClientTest, ATlsSetUpThatNeverCompletesTimesOutToo) {
  auto clock = std::make_shared<runtime::ManualClock>();
  HttpClientOptions options{clock, standin.ca_pem()};
  auto client = HttpClient::create(fmt::format("https://127.0.0.1:{}", standin.silent_port()), testing::kUserAgent, options);
  ASSERT_TRUE(client);
  const Endpoint profile(HttpMethod::Get, "profile/me");
  auto outcome = testing::start(runtime, client->send(profile));
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  clock->advance(kExchangeLimit);
  ASSERT_EQ(outcome.wait_for(10s), std::future_status::ready);
  auto answer = outcome.get();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), CoreError::transport(TransportReason::Timeout));
}

TEST_F(HttpClientTest, ABodyThatStallsTimesOutAndOneCutShortIsATransportFailure) {
  auto clock = std::make_shared<runtime::ManualClock>();
  auto client = testing::client_for(standin, clock);
  standin.script("GET", "devices", Action::partial_body(200, R"({"dev)", 100, false));
  standin.script("GET", "profile/me", Action::partial_body(200, R"({"nick)", 100, true));

  auto stalled = send(client, Endpoint(HttpMethod::Get, "devices"));
  ASSERT_TRUE(stalled);
  auto body = testing::start(runtime, stalled->read_body());
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  clock->advance(kExchangeLimit);
  ASSERT_EQ(body.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(body.get().error(), CoreError::transport(TransportReason::Timeout));

  auto cut = send(client, Endpoint(HttpMethod::Get, "profile/me"));
  ASSERT_TRUE(cut);
  EXPECT_EQ(body_of(*cut).error(), CoreError::transport(TransportReason::Other));
}

TEST_F(HttpClientTest, AConnectionClosedBeforeTheStatusLineGivesOther) {
  auto client = testing::client_for(standin);
  standin.script("GET", "profile/me", Action::close_before_status());
  auto answer = send(client, Endpoint(HttpMethod::Get, "profile/me"), std::nullopt, true);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), CoreError::transport(TransportReason::Other));
  EXPECT_EQ(standin.count("GET", "profile/me"), 1u);
  EXPECT_TRUE(logged(Level::Info,
                     R"(GET profile/me failed after \d+ms \(TRANSPORT_REASON_OTHER\): connection closed before message completed)"));
}

TEST_F(HttpClientTest, ARedirectElsewhereDropsTheTokenAndOneWithinTheOriginKeepsIt) {
  auto client = testing::client_for(standin);
  standin.script("GET", "profile/me", Action::redirect(307, standin.url(Service::Elsewhere) + "/moved"));
  standin.script(Service::Elsewhere, "GET", "moved", Action::reply(200, "{}"));
  standin.script("GET", "devices", Action::redirect(302, "/devices-moved"));
  standin.script("GET", "devices-moved", Action::reply(200, "{}"));

  auto away = send(client, Endpoint(HttpMethod::Get, "profile/me"), "the-token");
  ASSERT_TRUE(away);
  EXPECT_EQ(away->status(), 200u);
  auto moved = standin.requests_to("GET", "moved", Service::Elsewhere);
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_FALSE(moved[0].header("Authorization"));
  EXPECT_EQ(moved[0].header("User-Agent"), testing::kUserAgent);

  auto home = send(client, Endpoint(HttpMethod::Get, "devices"), "the-token");
  ASSERT_TRUE(home);
  EXPECT_EQ(standin.requests_to("GET", "devices-moved").at(0).bearer(), "the-token");
}

TEST_F(HttpClientTest, ARedirectToHttpIsRefusedAndTheNoRedirectClientFollowsNone) {
  auto client = testing::client_for(standin);
  standin.script("POST", "refresh", Action::redirect(307, fmt::format("http://127.0.0.1:{}/refresh", standin.port())));
  Endpoint refresh(HttpMethod::Post, "refresh");
  refresh.bearer = "refresh-secret";
  auto refused = send(client, refresh);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), CoreError::transport(TransportReason::Other));
  EXPECT_EQ(standin.count("POST", "refresh"), 1u);
  EXPECT_TRUE(logged(Level::Info,
                     R"(POST refresh failed after \d+ms \(TRANSPORT_REASON_OTHER\): a redirect from https to http is refused)"));

  auto hub = testing::client_for(standin, nullptr, Service::Mothership, false);
  standin.script("GET", "profile/me", Action::redirect(302, "/elsewhere"));
  auto answer = send(hub, Endpoint(HttpMethod::Get, "profile/me"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status(), 302u);
  EXPECT_EQ(answer->header("Location"), "/elsewhere");
  EXPECT_EQ(standin.count("GET", "elsewhere"), 0u);
}

TEST_F(HttpClientTest, HeaderValuesThatCouldSplitTheRequestAreRefused) {
  auto client = testing::client_for(standin);
  Endpoint endpoint(HttpMethod::Get, "devices");
  endpoint.headers = {{"X-Note", "a\r\nX-Injected: 1"}};
  auto answer = send(client, endpoint);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), CoreError::transport(TransportReason::Other));
  EXPECT_EQ(standin.count("GET", "devices"), 0u);
}

TEST_F(HttpClientTest, SendAndDecodeReadsTheRecordOrSaysWhyItDoesNot) {
  auto tokens = standin.mothership().sign_in("42");
  standin.mothership().set_devices("42", R"({"devices":[]} )");
  auto client = testing::client_for(standin);
  auto decode = [&](const Endpoint& endpoint, auto record) {
    return runtime.block_on([&]() -> asio::awaitable<Result<decltype(record)>> {
      auto decoded = co_await client.send_and_decode<decltype(record)>(endpoint, tokens.access_token);
      co_return decoded;
    }());
  };
  const Endpoint profile(HttpMethod::Get, "profile/me");
  const Endpoint devices(HttpMethod::Get, "devices");
  auto me = decode(profile, mothership::Me{});
  ASSERT_TRUE(me);
  EXPECT_EQ(me->nickname, "Account 42");
  ASSERT_TRUE(decode(devices, mothership::DeviceListResponse{}));

  struct Case {
    const Endpoint* endpoint;
    std::string body;
    std::string what;
  } cases[] = {
      {&profile, "{", "profile/me: cut short"},
      {&profile, "<html></html>", "profile/me: not JSON at line 1 column 1"},
      {&devices, "{\n}", "devices: missing field `devices` at line 2 column 1"},
      {&devices, R"({"devices":{}})", "devices: a value of the wrong type or shape at line 1 column 11"},
  };
  for (const auto& c : cases) {
    standin.script(method_name(c.endpoint->method).data(), c.endpoint->path, Action::reply(200, c.body));
    auto failed = c.endpoint == &profile ? decode(profile, mothership::Me{}).error()
                                         : decode(devices, mothership::DeviceListResponse{}).error();
    EXPECT_EQ(failed, CoreError::decoding(c.what)) << c.body << " gave " << failed.to_string();
    const auto description = c.what.substr(c.what.find(": ") + 2);
    EXPECT_TRUE(logs->has(Level::Info, fmt::format("GET {} answered what does not decode: {}", c.endpoint->path,
                                                   description)))
        << description;
  }

  // A status the endpoint refuses is returned before any body is read; a body cut off in
  // the middle is a transport failure.
  standin.script("GET", "profile/me", Action::reply(422, "{"));
  EXPECT_EQ(decode(profile, mothership::Me{}).error(), CoreError::domain(DomainErrorCode::ValidationError, 422));
  standin.script("GET", "profile/me", Action::partial_body(200, "{\"nick", 50, true));
  EXPECT_EQ(decode(profile, mothership::Me{}).error(), CoreError::transport(TransportReason::Other));
  EXPECT_FALSE(logs->mentions(tokens.access_token));
}

}  // namespace
}  // namespace brivane_core::net

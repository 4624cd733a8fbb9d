// The HTTP client against the loopback stand-in over real TLS: what it sends, the resend,
// connection reuse and decoding.
#include "core/src/net/http_client.h"

#include <gtest/gtest.h>

#include "core/src/net/http_client_fixture.h"

namespace brivane_core::net {
namespace {

using brivane_log::Level;
using brivane_standin::Action;
using HttpClientTest = testing::HttpClientFixture;
using namespace std::chrono_literals;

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
  // Guards the indexing below. The headers are compared by position, so a change in the order they
  // are written breaks this test even when their values stay right.
  ASSERT_GE(headers.size(), 4u);
  EXPECT_EQ(headers[0], (HttpHeader{"Host", fmt::format("127.0.0.1:{}", standin.port())}));
  EXPECT_EQ(headers[1], (HttpHeader{"Accept", "application/json"}));
  EXPECT_EQ(headers[2], (HttpHeader{"User-Agent", testing::kUserAgent}));
  EXPECT_EQ(headers[3], (HttpHeader{"Authorization", "Bearer " + tokens.access_token}));
  // A request without a body must not announce a content type.
  EXPECT_FALSE(seen[0].header("Content-Type"));

  EXPECT_TRUE(logs->has(Level::Debug, fmt::format("-> GET {}/profile/me", standin.url())));
  // The time is measured on the system clock here, so the line is matched by pattern rather than
  // as exact text.
  EXPECT_TRUE(logged(Level::Debug, "<- GET profile/me 200 in #ms"));
}

TEST_F(HttpClientTest, TheEndpointsOwnBearerWinsAndNoTokenMeansNoAuthorization) {
  auto client = testing::client_for(standin);
  Endpoint own(HttpMethod::Post, "logout");
  own.bearer = "refresh-token";
  // Both tokens are supplied, and the server must see the endpoint's own. ASSERT_TRUE only proves
  // that an answer came: send() treats every status as success, including a refusal for want of a
  // valid token.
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
  // Query pieces are held already encoded. They are joined with "&" after a "?" and not encoded
  // again, so "%20" must arrive as "%20" and not as "%2520".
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
  // "raw-secret" has 10 characters: the log tells the size of the body, never its text.
  EXPECT_TRUE(logs->has(Level::Debug, fmt::format("-> PATCH {}/computers/x (10 bytes)", standin.url())));
  // Each value above carries its own marker, so a leak shows at once whether it came from the
  // body, an extra header, the query or the token.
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
  // Arrival times are taken at the server, so they span the real pause of kResendPause on the
  // system clock.
  EXPECT_GE(seen[1].arrived - seen[0].arrived, 100ms);
  // The token has to survive the first send; a resend without it would be answered as if nobody
  // were signed in.
  EXPECT_EQ(seen[1].bearer(), tokens.access_token);
  EXPECT_TRUE(logs->has(Level::Info, "GET profile/me answered 503; sending it once more"));
}

// Three cases bound the rule: a GET answered 503 then 502 stops after two requests, a POST
// answered 503 is not repeated, and a GET answered 404 lies outside 500-599 and is not repeated
// either.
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
  // Turning a status into an error is a separate step: the send itself succeeded with 503, and
  // only check_status makes it CoreError::http(503).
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
  // At 99 ms the pause must still be sleeping; the final 1 ms completes the 100 ms and releases
  // the second request.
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
    // The sends go through client, copy, client in turn, so equal connection numbers prove both
    // reuse and the shared pool.
    auto answer = send(i % 2 ? copy : client, Endpoint(HttpMethod::Get, "devices"));
    ASSERT_TRUE(answer);
    // The body is read to its end before the next send, as an HTTP/1.1 connection can carry
    // another request only once the previous answer is used up.
    ASSERT_TRUE(body_of(*answer));
  }
  auto seen = standin.requests_to("GET", "devices");
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].connection, seen[1].connection);
  EXPECT_EQ(seen[1].connection, seen[2].connection);
}

}  // namespace
}  // namespace brivane_core::net

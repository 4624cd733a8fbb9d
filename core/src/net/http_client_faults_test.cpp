// The HTTP client against the loopback stand-in over real TLS when things go wrong:
// certificates, closed ports, time limits, broken answers, redirects.
#include "core/src/net/http_client.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include "core/src/net/http_client_fixture.h"

namespace brivane_core::net {
namespace {

namespace asio = boost::asio;
using brivane_standin::Action;
using brivane_standin::Service;
using brivane_standin::StandIn;
using HttpClientTest = testing::HttpClientFixture;
using Level = brivane_log::Level;
using namespace std::chrono_literals;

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
  // A count of zero on both servers shows that the handshake failed before a request went out, so
  // the bearer token never left the client.
  EXPECT_EQ(standin.count("GET", "profile/me"), 0u);
  EXPECT_EQ(wrong_name.count("GET", "profile/me"), 0u);
  // One matching line from either client satisfies this. The "#" takes the digits of the measured
  // time, and each "*" lets the TLS library's own wording vary around the part that matters.
  EXPECT_TRUE(logged(Level::Info,
                     "GET profile/me failed after #ms (TRANSPORT_REASON_OFFLINE): error trying to connect: "
                     "*certificate verify failed*"));
}

TEST_F(HttpClientTest, AClosedPortGivesOffline) {
  std::uint16_t port = 0;
  {
    // Port 0 makes the system pick a free port. The acceptor closes at the end of this block,
    // which leaves a port number that was valid a moment ago and now has no listener.
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
    port = acceptor.local_endpoint().port();
  }
  // No extra authority is needed here, since the connection fails before TLS begins.
  auto client = HttpClient::create(fmt::format("https://127.0.0.1:{}", port), testing::kUserAgent);
  ASSERT_TRUE(client);
  auto answer = send(*client, Endpoint(HttpMethod::Get, "profile/me"));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), CoreError::transport(TransportReason::Offline));
  EXPECT_TRUE(
      logged(Level::Info, "GET profile/me failed after #ms (TRANSPORT_REASON_OFFLINE): error trying to connect: *"));
  // The failure line never repeats the URL.
  for (const auto& record : logs->records()) {
    // Only failure lines are checked: the Debug line written for the outgoing request does carry
    // the full URL, so a search through every record would fail.
    if (record.message.find("failed after") != std::string::npos) {
      EXPECT_EQ(record.message.find("https://"), std::string::npos) << record.message;
    }
  }
}

TEST_F(HttpClientTest, AnAnswerThatNeverComesTimesOutAtTheExchangeLimit) {
  // With a manual clock the 60 s limit passes when the test says so, without real waiting.
  auto clock = std::make_shared<runtime::ManualClock>();
  auto client = testing::client_for(standin, clock);
  standin.script("GET", "profile/me", Action::never_answer());
  const auto start = clock->now();
  const Endpoint profile(HttpMethod::Get, "profile/me");
  auto outcome = testing::start(runtime, client.send_with_resend(profile));
  // Both waits must come before the clock moves. The first proves that the request reached the
  // server, the second that the limit is already sleeping; a limit set only after the advance
  // would lie another 60 s ahead and never fall due.
  ASSERT_TRUE(standin.wait_for("GET", "profile/me", 1));
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  EXPECT_EQ(clock->next_deadline(), start + kExchangeLimit);
  clock->advance(kExchangeLimit);
  // These 10 s are real time, giving the runtime's threads room to finish; a timeout that never
  // fires fails the test here instead of blocking in get().
  ASSERT_EQ(outcome.wait_for(10s), std::future_status::ready);
  auto answer = outcome.get();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), CoreError::transport(TransportReason::Timeout));
  EXPECT_EQ(standin.count("GET", "profile/me"), 1u);  // a transport failure is never resent
  // The duration can be matched exactly because the manual clock moved by exactly 60 s between
  // start and failure, hence 60000ms.
  EXPECT_TRUE(
      logs->has(Level::Info, "GET profile/me failed after 60000ms (TRANSPORT_REASON_TIMEOUT): operation timed out"));
}

// The limit covers connecting as well as the answer. No request can be waited for here, since the
// handshake never finishes, so the sleeper on the clock is the only sign that the exchange is
// under way.
TEST_F(HttpClientTest, ATlsSetUpThatNeverCompletesTimesOutToo) {
  auto clock = std::make_shared<runtime::ManualClock>();
  HttpClientOptions options{clock, standin.ca_pem()};
  auto client =
      HttpClient::create(fmt::format("https://127.0.0.1:{}", standin.silent_port()), testing::kUserAgent, options);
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
  // The two scripts differ in their last flag: with false the connection stays open and the body
  // stalls, with true it is cut off after the partial text.
  standin.script("GET", "devices", Action::partial_body(200, R"({"dev)", 100, false));
  standin.script("GET", "profile/me", Action::partial_body(200, R"({"nick)", 100, true));

  // The send succeeds although the body is incomplete, because an answer is handed over with its
  // body unread. The failure only shows in read_body().
  auto stalled = send(client, Endpoint(HttpMethod::Get, "devices"));
  ASSERT_TRUE(stalled);
  auto body = testing::start(runtime, stalled->read_body());
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  // The clock has not moved since the send, so one full advance reaches the limit of the exchange
  // that is still reading its body.
  clock->advance(kExchangeLimit);
  ASSERT_EQ(body.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(body.get().error(), CoreError::transport(TransportReason::Timeout));

  auto cut = send(client, Endpoint(HttpMethod::Get, "profile/me"));
  ASSERT_TRUE(cut);
  // The cut needs no clock step: the end of the connection is itself the failure, and it gives
  // Other rather than Timeout.
  EXPECT_EQ(body_of(*cut).error(), CoreError::transport(TransportReason::Other));
}

TEST_F(HttpClientTest, AConnectionClosedBeforeTheStatusLineGivesOther) {
  auto client = testing::client_for(standin);
  standin.script("GET", "profile/me", Action::close_before_status());
  // The final true asks for send_with_resend, yet the server sees one request: the resend reacts
  // to an answered 500-599, and here no status ever arrived.
  auto answer = send(client, Endpoint(HttpMethod::Get, "profile/me"), std::nullopt, true);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), CoreError::transport(TransportReason::Other));
  EXPECT_EQ(standin.count("GET", "profile/me"), 1u);
  EXPECT_TRUE(
      logged(Level::Info,
             "GET profile/me failed after #ms (TRANSPORT_REASON_OTHER): connection closed before message completed"));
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
  // The token is dropped while User-Agent still goes along, so the followed request is otherwise a
  // normal one of this client.
  EXPECT_FALSE(moved[0].header("Authorization"));
  EXPECT_EQ(moved[0].header("User-Agent"), testing::kUserAgent);

  auto home = send(client, Endpoint(HttpMethod::Get, "devices"), "the-token");
  ASSERT_TRUE(home);
  // at(0) throws, and so fails the test, if the redirect was not followed at all.
  EXPECT_EQ(standin.requests_to("GET", "devices-moved").at(0).bearer(), "the-token");
}

TEST_F(HttpClientTest, ARedirectToHttpIsRefusedAndTheNoRedirectClientFollowsNone) {
  auto client = testing::client_for(standin);
  // Host and port stay the same and only the scheme changes, so the refusal can come from nothing
  // but the step from https to http.
  standin.script("POST", "refresh", Action::redirect(307, fmt::format("http://127.0.0.1:{}/refresh", standin.port())));
  Endpoint refresh(HttpMethod::Post, "refresh");
  refresh.bearer = "refresh-secret";
  auto refused = send(client, refresh);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), CoreError::transport(TransportReason::Other));
  // The original POST did go out; what is refused is the following step, and the caller gets a
  // transport failure instead of the 307.
  EXPECT_EQ(standin.count("POST", "refresh"), 1u);
  EXPECT_TRUE(logged(
      Level::Info, "POST refresh failed after #ms (TRANSPORT_REASON_OTHER): a redirect from https to http is refused"));

  // The last argument makes this client follow no redirects. The 302 then counts as an ordinary
  // answer, and its Location is left for the caller to read.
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
  // Written out as it stands, the CR LF would end the X-Note line and turn the rest into a header
  // of its own, "X-Injected: 1".
  endpoint.headers = {{"X-Note", "a\r\nX-Injected: 1"}};
  auto answer = send(client, endpoint);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), CoreError::transport(TransportReason::Other));
  // The refusal comes before anything is sent, so the server never sees the request even without
  // the bad header.
  EXPECT_EQ(standin.count("GET", "devices"), 0u);
}

}  // namespace
}  // namespace brivane_core::net

// The WebSocket client against the stand-in's companion link, over real TLS on loopback.
#include "core/src/net/websocket.h"

#include <gtest/gtest.h>

#include <boost/asio/use_awaitable.hpp>

#include <fmt/format.h>

#include "core/src/net/testing_support.h"
#include "tools/standin/standin.h"

namespace brivane_core::net {
namespace {

namespace asio = boost::asio;
using Kind = WebSocketEvent::Kind;
using OpenResult = std::expected<WebSocket, WebSocketOpenFailure>;

class WebSocketTest : public ::testing::Test {
 protected:
  explicit WebSocketTest(brivane_standin::StandIn::Options options = {}) : standin(std::move(options)) {
    tokens = standin.mothership().sign_in("42");
    brivane_standin::CompanionService::Computer computer;
    computer.account_id = "42";
    computer.name = "Office PC";
    id = standin.companion().add_computer(computer);
  }

  std::string address(std::string_view host = "127.0.0.1") const {
    return fmt::format("wss://{}:{}/computers/{}/link", host, standin.port(), id);
  }
  // The token comes from the sign-in above; a test that wants to be refused passes an empty list
  // instead.
  std::vector<HttpHeader> headers() const { return {{"Authorization", "Bearer " + tokens.access_token}}; }

  // Opens, and runs `use` on the open link in the same task (a link stays on its opener's
  // executor).
  template <typename Use>
  auto with_link(const HttpClient& tls_from, std::string url, std::vector<HttpHeader> with, Use use) {
    // The closure is a temporary that lives until block_on() returns, so its captured references
    // hold for the whole task. The link is a local of that task and is dropped when it ends.
    return runtime.block_on([&]() -> asio::awaitable<std::optional<WebSocketOpenFailure>> {
      auto opening = WebSocket::open(tls_from, url, with, clock, std::chrono::seconds(20));
      auto opened = co_await std::move(opening);
      if (!opened) co_return opened.error();
      auto using_it = use(*opened);
      co_await std::move(using_it);
      co_return std::nullopt;
    }());
  }

  // Opens a link and drops it at once. An empty result means that the opening succeeded.
  std::optional<WebSocketOpenFailure> open_only(const HttpClient& tls_from, std::string url,
                                                std::vector<HttpHeader> with) {
    return with_link(tls_from, std::move(url), std::move(with), [](WebSocket&) -> asio::awaitable<void> { co_return; });
  }

  runtime::Runtime runtime{{.worker_threads = 2, .blocking_threads = 1}};
  // Test time moves through advance(), so the 20-second opening limit does not depend on how fast
  // the machine is.
  std::shared_ptr<runtime::ManualClock> clock = std::make_shared<runtime::ManualClock>();
  brivane_standin::StandIn standin;
  brivane_standin::Mothership::Tokens tokens;
  std::string id;
};

TEST_F(WebSocketTest, SendsAndReceivesTextAndTellsTheCloseCode) {
  // Set before the link opens; the first receive() below expects exactly this text.
  standin.companion().links().set_standing_demand(R"({"type":"demand","revision":1,"readings":[]})");
  std::vector<WebSocketEvent> events;
  auto failure =
      with_link(testing::client_for(standin), address(), headers(), [&](WebSocket& link) -> asio::awaitable<void> {
        auto sent = co_await link.send_text(R"({"type":"hello"})");
        // Inside the coroutine only EXPECT checks fit: an ASSERT leaves with a plain return, which
        // a coroutine does not allow. The events are therefore collected and examined after the
        // task.
        EXPECT_TRUE(sent);
        events.push_back(co_await link.receive());
        standin.companion().links().close(4002);
        events.push_back(co_await link.receive());
        // Reads once more after the end, which must give Closed again instead of waiting for ever.
        events.push_back(co_await link.receive());
      });
  ASSERT_FALSE(failure) << failure->text;
  // Must stop the test on a wrong count, as the lines below index into the vector.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].kind, Kind::Text);
  EXPECT_EQ(events[0].data, R"({"type":"demand","revision":1,"readings":[]})");
  EXPECT_EQ(events[1].kind, Kind::Closed);
  EXPECT_EQ(events[1].close_code, 4002);
  EXPECT_EQ(events[2].kind, Kind::Closed);
  const auto received = standin.companion().links().messages();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].type, "hello");
  EXPECT_EQ(received[0].computer_id, id);
}

TEST_F(WebSocketTest, ADroppedConnectionEndsTheStreamWithoutACode) {
  std::optional<WebSocketEvent> end;
  auto failure =
      with_link(testing::client_for(standin), address(), headers(), [&](WebSocket& link) -> asio::awaitable<void> {
        EXPECT_TRUE(standin.companion().links().wait_for_links(1));
        standin.companion().links().drop();
        end = co_await link.receive();
      });
  ASSERT_FALSE(failure) << failure->text;
  ASSERT_TRUE(end);
  // Leaves open whether the cut shows as Closed or as Failed, since that depends on how the
  // connection breaks. What matters is that no close code is made up.
  EXPECT_NE(end->kind, Kind::Text);
  EXPECT_EQ(end->close_code, std::nullopt);
}

TEST_F(WebSocketTest, AnAnswerOtherThanTheUpgradeIsARefusalWithItsStatus) {
  auto failure = open_only(testing::client_for(standin), address(), {});
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind, WebSocketOpenFailure::Kind::Refused);
  EXPECT_EQ(failure->refused_status, 401u);
  EXPECT_EQ(failure->text, "401 Unauthorized");
}

TEST_F(WebSocketTest, AnAuthorityTheClientDoesNotTrustFailsTheOpening) {
  auto untrusting = HttpClient::create(standin.url(), testing::kUserAgent);
  ASSERT_TRUE(untrusting);
  auto failure = open_only(*untrusting, address(), headers());
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind, WebSocketOpenFailure::Kind::Failed);
  EXPECT_NE(failure->text.find("TLS handshake failed"), std::string::npos) << failure->text;
  EXPECT_EQ(standin.companion().links().links_opened(), 0u);
}

TEST_F(WebSocketTest, AnAddressThatIsNotWssIsRefusedBeforeAnyConnection) {
  auto failure = open_only(testing::client_for(standin), "https://127.0.0.1/x", headers());
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind, WebSocketOpenFailure::Kind::Address);
  // The address is good this time. The line break in the value would start a second header, "X:
  // y", and is reported under the same kind as a bad address.
  failure = open_only(testing::client_for(standin), address(), {{"Authorization", "Bearer a\r\nX: y"}});
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind, WebSocketOpenFailure::Kind::Address);
}

TEST_F(WebSocketTest, AServerThatNeverAnswersTimesOutAtTheLimit) {
  auto client = testing::client_for(standin);
  // The closure outlives the task that it starts.
  auto open = [&]() -> asio::awaitable<std::optional<WebSocketOpenFailure>> {
    auto opened = co_await WebSocket::open(client, fmt::format("wss://127.0.0.1:{}/x", standin.silent_port()), {},
                                           clock, std::chrono::seconds(20));
    if (opened) co_return std::nullopt;
    co_return opened.error();
  };
  auto opening = testing::start(runtime, open());
  // The opening must be asleep on the clock before time moves. If the clock advanced first, the
  // deadline would be reckoned from 20 seconds and fall at 40, and the test would see no time-out.
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  clock->advance(std::chrono::seconds(20));
  // Real time, as a bound for the runtime's threads to finish; without it a broken time-out would
  // hang the test in get().
  ASSERT_EQ(opening.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto failure = opening.get();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind, WebSocketOpenFailure::Kind::TimedOut);
}

class WebSocketHostTest : public WebSocketTest {
 protected:
  static brivane_standin::StandIn::Options only_localhost() {
    brivane_standin::StandIn::Options options;
    options.certificate_names = {"localhost"};
    return options;
  }
  WebSocketHostTest() : WebSocketTest(only_localhost()) {}
};

TEST_F(WebSocketHostTest, ACertificateForAnotherNameFailsTheOpening) {
  // The authority is trusted here and the server is the same; only the host name differs from the
  // certificate.
  auto failure = open_only(testing::client_for(standin), address("127.0.0.1"), headers());
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind, WebSocketOpenFailure::Kind::Failed);
  // The counterpart: under the certified name the opening succeeds, which shows that the name
  // caused the failure above.
  EXPECT_FALSE(open_only(testing::client_for(standin), address("localhost"), headers()));
}

}  // namespace
}  // namespace brivane_core::net

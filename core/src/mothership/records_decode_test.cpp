// The main backend's records as the HTTP layer decodes them from the stand-in's answers.
#include "core/src/mothership/records.h"

#include <gtest/gtest.h>

#include "core/src/net/http_client_fixture.h"

namespace brivane_core::net {
namespace {

using brivane_log::Level;
using brivane_standin::Action;
using HttpClientTest = testing::HttpClientFixture;

TEST_F(HttpClientTest, SendAndDecodeReadsTheRecordOrSaysWhyItDoesNot) {
  auto tokens = standin.mothership().sign_in("42");
  standin.mothership().set_devices("42", R"({"devices":[]} )");
  auto client = testing::client_for(standin);
  // The record argument serves only to name the type to decode. The inner closure lives until
  // block_on returns, so the coroutine may use what it captured by reference.
  auto decode = [&](const Endpoint& endpoint, auto record) {
    return runtime.block_on([&]() -> boost::asio::awaitable<Result<decltype(record)>> {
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

  // The wanted text gives the place but not the value found there: in {"devices":{}} column 11 is
  // the colon just before the wrong value.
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
    // The record type is fixed at compile time, so the endpoint's address picks which decode to
    // run.
    auto failed = c.endpoint == &profile ? decode(profile, mothership::Me{}).error()
                                         : decode(devices, mothership::DeviceListResponse{}).error();
    EXPECT_EQ(failed, CoreError::decoding(c.what)) << c.body << " gave " << failed.to_string();
    // The error starts with the path while the log line has it earlier, so only the part after the
    // first ": " is searched for: "profile/me: cut short" gives "cut short".
    const auto description = c.what.substr(c.what.find(": ") + 2);
    EXPECT_TRUE(
        logs->has(Level::Info, fmt::format("GET {} answered what does not decode: {}", c.endpoint->path, description)))
        << description;
  }

  // A status the endpoint refuses is returned before any body is read; a body cut off in
  // the middle is a transport failure.
  standin.script("GET", "profile/me", Action::reply(422, "{"));
  // The body alone would give "cut short", so the domain error shows that the status decided.
  EXPECT_EQ(decode(profile, mothership::Me{}).error(), CoreError::domain(DomainErrorCode::ValidationError, 422));
  standin.script("GET", "profile/me", Action::partial_body(200, "{\"nick", 50, true));
  EXPECT_EQ(decode(profile, mothership::Me{}).error(), CoreError::transport(TransportReason::Other));
  // The token went out with every request above, the failed ones included, and must not show up in
  // the log.
  EXPECT_FALSE(logs->mentions(tokens.access_token));
}

}  // namespace
}  // namespace brivane_core::net

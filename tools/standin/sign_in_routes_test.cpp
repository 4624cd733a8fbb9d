/*
 * Calls sign_in_page directly, without a server or a browser, and reads the code out of the
 * returned HTML as a program that runs no script would. That code then goes to the token route of
 * the same Mothership, which is where the page issued it, so a test needs one Mothership for both
 * steps. The cases cover the ways back to the app, the requests that are refused, and how a code
 * is redeemed.
 */
#include "tools/standin/sign_in_routes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <openssl/sha.h>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <fmt/format.h>

#include "core/src/encoding/base64.h"

namespace brivane_standin {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::string_view kOrigin = "https://127.0.0.1:8443";
// Verifier and challenge are a pair: the exchange test expects 200 for them, so a change to one
// needs a matching change to the other.
constexpr std::string_view kVerifier = "dBjftJeZ4CVP-mJ0kzAaWoEtKU1GWYGXZZN9tiTjTjk";
constexpr std::string_view kChallenge = "y55F0ZXRGSsNcMyFHLkd0bKbPpsTuaVWMDV4wSUKxKM";

// `extra` goes at the very end, so a test can swap the port for another value, or pass "" to leave
// it out.
std::string query(std::string_view challenge = kChallenge, std::string_view extra = "&loopback_port=50123") {
  return fmt::format(
      "client_id=companion&response_type=code&state=st-1&code_challenge={}&code_challenge_method=S256"
      "&device_name=MY+PC{}",
      challenge, extra);
}

// The value of <meta name="{name}" content="...">.
std::string meta(const std::string& page, std::string_view name) {
  const std::string opening = fmt::format("<meta name=\"{}\" content=\"", name);
  const auto at = page.find(opening);
  // An absent element reads as an empty string, which is what the test without a port compares
  // with.
  if (at == std::string::npos) return {};
  const auto from = at + opening.size();
  return page.substr(from, page.find('"', from) - from);
}

std::string code_of(const std::string& page) {
  const std::string link = meta(page, "brivane-app-link");
  const auto from = link.find("code=") + 5;
  return link.substr(from, link.find('&', from) - from);
}

Mothership::Answer exchange(Mothership& mothership, std::string_view code, std::string_view verifier,
                            std::string_view client_id = "companion") {
  // No bearer token goes along, as the caller has none yet. The values are put into the JSON
  // unescaped, so they must hold no quotes or backslashes.
  return *mothership.handle("POST", "authorize/token", std::nullopt,
                            fmt::format(R"({{"grant_type":"authorization_code","client_id":"{}","code":"{}",)"
                                        R"("code_verifier":"{}"}})",
                                        client_id, code, verifier));
}

TEST(SignInPage, SignsTheDemoAccountInAndHandsTheCodeBack) {
  Mothership mothership({});
  const Response page = sign_in_page(mothership, {}, query(), kOrigin);
  ASSERT_EQ(page.status, 200u);
  EXPECT_EQ(brivane_core::net::find_header(page.headers, "Content-Type"), "text/html; charset=utf-8");
  const std::string code = code_of(page.body);
  EXPECT_EQ(code.size(), 43u);
  EXPECT_EQ(meta(page.body, "brivane-callback"),
            fmt::format("http://127.0.0.1:50123/callback?code={}&state=st-1", code));
  EXPECT_EQ(meta(page.body, "brivane-app-link"), fmt::format("brivane-companion://auth?code={}&state=st-1", code));
  // The script is not run here, so its text is checked instead.
  EXPECT_THAT(page.body, HasSubstr("fetch(\"http://127.0.0.1:\" + port + \"/callback?\" + query)"));

  // Without a port the page opens the app's link.
  const Response no_port = sign_in_page(mothership, {}, query(kChallenge, ""), kOrigin);
  ASSERT_EQ(no_port.status, 200u);
  EXPECT_EQ(meta(no_port.body, "brivane-callback"), "");
  EXPECT_THAT(no_port.body, HasSubstr("const port = null;"));
}

TEST(SignInPage, RefusesRequestsItCannotServe) {
  Mothership mothership({});
  // Each entry spoils one thing: the client, the response type, the method, the challenge's length
  // (42), its alphabet ("=" at 43 characters), a state that decodes to markup, a port above 65535,
  // and a broken percent escape.
  const std::string refusals[] = {
      "client_id=other&response_type=code&state=s&code_challenge=" + std::string(kChallenge) +
          "&code_challenge_method=S256",
      "client_id=companion&response_type=token&state=s&code_challenge=" + std::string(kChallenge) +
          "&code_challenge_method=S256",
      "client_id=companion&response_type=code&state=s&code_challenge=" + std::string(kChallenge) +
          "&code_challenge_method=plain",
      query(kChallenge.substr(1)),
      query(std::string(kChallenge.substr(1)) + "="),
      "client_id=companion&response_type=code&state=%3Cscript%3E&code_challenge=" + std::string(kChallenge) +
          "&code_challenge_method=S256",
      query(kChallenge, "&loopback_port=70000"),
      query(kChallenge, "&loopback_port=%zz"),
  };
  for (const auto& refused : refusals) {
    const Response page = sign_in_page(mothership, {}, refused, kOrigin);
    EXPECT_EQ(page.status, 400u) << refused;
    // A refusal must not offer a way back into the app.
    EXPECT_THAT(page.body, Not(HasSubstr("brivane-app-link"))) << refused;
  }
}

TEST(SignInPage, TheTokenExchangeChecksTheVerifierAgainstTheChallenge) {
  Mothership mothership({});
  const std::string code = code_of(sign_in_page(mothership, {}, query(), kOrigin).body);

  // The order matters: both failed attempts come before the good one, which shows that neither a
  // wrong verifier nor a wrong client uses the code up.
  EXPECT_EQ(exchange(mothership, code, std::string(kVerifier) + "x").status, 401u);
  EXPECT_EQ(exchange(mothership, code, kVerifier, "other").status, 422u);
  const auto answer = exchange(mothership, code, kVerifier);
  ASSERT_EQ(answer.status, 200u);
  const auto tokens = boost::json::parse(answer.body).as_object();
  EXPECT_EQ(tokens.at("user_id").as_string(), "demo");
  EXPECT_TRUE(mothership.access_token_active(tokens.at("token").as_string()));
  EXPECT_EQ(exchange(mothership, code, kVerifier).status, 401u);  // a code serves once
}

}  // namespace
}  // namespace brivane_standin

#include "core/src/auth/session.h"

#include <gtest/gtest.h>

#include "core/src/encoding/base64.h"
#include "tools/standin/mothership.h"

namespace brivane_core::auth {
namespace {

using encoding::base64url_encode;

// The first and third pieces are fixed, since decode_claims looks at the payload alone; `claims`
// may be malformed on purpose.
std::string token_with(std::string_view claims) {
  return base64url_encode(R"({"alg":"HS256"})") + "." + base64url_encode(claims) + ".c2ln";
}

// A half is exact in a double, so this expiry can be compared with EXPECT_EQ.
constexpr std::string_view kClaims = R"({"scope":"s","sub":"42","exp":1700000100.5,"iat":1,"iss":"i"})";

// Another key order, unknown keys and white space after the object are tolerated. A missing key, a
// repeated one, or "exp" given as a string yields no expiry at all.
TEST(Claims, TheExpiryComesOnlyFromAWellFormedToken) {
  const std::string payload = base64url_encode(kClaims);
  struct Case {
    std::string token;
    std::optional<double> exp;
  } cases[] = {
      {token_with(kClaims), 1700000100.5},
      {token_with(R"({"exp":1700000000,"scope":"s","sub":"42","iat":1.5,"iss":"i","extra":[1]})"), 1700000000.0},
      {token_with(std::string(kClaims) + " \n"), 1700000100.5},
      {"h." + payload + "==.s", 1700000100.5},  // padding at the end is ignored
      {"h." + payload, std::nullopt},           // two pieces
      {"h." + payload + ".s.x", std::nullopt},  // four pieces
      {"h." + payload + "..", std::nullopt},    // empty pieces count
      {"h.!!.s", std::nullopt},                 // not base64url
      {"h." + base64url_encode(kClaims).substr(1) + ".s", std::nullopt},
      {token_with(R"({"scope":"s","sub":"42","exp":1,"iat":1})"), std::nullopt},  // "iss" missing
      {token_with(R"({"scope":"s","sub":"42","exp":"1700000000","iat":1,"iss":"i"})"), std::nullopt},
      {token_with(R"({"scope":"s","sub":"42","exp":1,"exp":2,"iat":1,"iss":"i"})"), std::nullopt},
      {token_with(std::string(kClaims) + "x"), std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_claims(c.token), c.exp) << c.token;
  // Padding inside the payload is not base64url.
  const std::string padded = base64url_encode(std::string(kClaims) + " ");
  // White space after the JSON is allowed, so the "=" is the only thing wrong: it sits after four
  // characters, not at the end, and is not stripped.
  EXPECT_EQ(decode_claims("h." + padded.substr(0, 4) + "=" + padded.substr(4) + ".s"), std::nullopt);
}

TEST(Claims, FreshMeansMoreThanTheGraceWindowAhead) {
  const double now = 1'700'000'000;
  auto token = [](double exp) { return brivane_standin::Mothership::make_access_token("42", exp, 0); };
  EXPECT_FALSE(token_is_fresh(token(now + 60), now, 0));
  EXPECT_TRUE(token_is_fresh(token(now + 60.5), now, 0));
  // The bound is now + 60 + 60, and reaching it is not enough.
  EXPECT_FALSE(token_is_fresh(token(now + 120), now, 60));
  EXPECT_TRUE(token_is_fresh(token(now + 121), now, 60));
  // Three pieces, but "a" alone is too short to be base64url.
  EXPECT_FALSE(token_is_fresh("not.a.token", now, 0));
  EXPECT_FALSE(token_is_fresh(token(now - 10), now, 0));
}

TEST(Claims, SecondsCountWholeSecondsAndNanoseconds) {
  EXPECT_EQ(seconds_of(std::chrono::milliseconds(1500)), 1.5);
  // Before 1970 the fraction counts downwards too.
  EXPECT_EQ(seconds_of(std::chrono::nanoseconds(-1'500'000'000)), -1.5);
  // The clock takes milliseconds, so the last 250 are the quarter second.
  runtime::ManualClock clock(1'700'000'000'250);
  EXPECT_EQ(now_secs(clock), 1'700'000'000.25);
}

TEST(SessionEndpoints, CarryTheirOwnTokenAndAreNeverResent) {
  auto refresh = refresh_endpoint("r");
  EXPECT_EQ(refresh.method, net::HttpMethod::Post);
  EXPECT_EQ(refresh.path, "refresh");
  EXPECT_EQ(refresh.bearer, "r");
  EXPECT_FALSE(refresh.resendable);
  EXPECT_EQ(refresh.check_status(401).error(), CoreError::domain(DomainErrorCode::SessionExpired, 401));
  // 422 is not in the table and stays a plain HTTP error.
  EXPECT_EQ(refresh.check_status(422).error(), CoreError::http(422));
  auto logout = logout_endpoint("r");
  EXPECT_EQ(logout.path, "logout");
  EXPECT_TRUE(logout.statuses.empty());
  EXPECT_FALSE(logout.resendable);
  // With no table, 401 is the general unauthorized error rather than SessionExpired.
  EXPECT_EQ(logout.check_status(401).error(), CoreError::unauthorized());
  EXPECT_EQ(access_token_key("42"), "auth.42.accessToken");
  EXPECT_EQ(refresh_token_key("42"), "auth.42.refreshToken");
  EXPECT_EQ(session_key_prefix("42"), "auth.42.");
}

}  // namespace
}  // namespace brivane_core::auth

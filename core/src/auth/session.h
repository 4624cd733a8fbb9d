// The signed-in account's credentials, when an access token counts as fresh, where the
// tokens are stored, and the two requests that use the refresh token.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/src/net/endpoint.h"
#include "core/src/runtime/clock.h"

namespace brivane_core::auth {

struct Session {
  std::string account_id;     // the user_id of the sign-in that made the session
  std::string access_token;   // a JSON Web Token whose payload holds the claims below
  std::string refresh_token;  // carried by the refresh and logout requests only

  // Copies of (access token, refresh token).
  std::pair<std::string, std::string> tokens() const { return {access_token, refresh_token}; }
  bool operator==(const Session&) const = default;
};

// The payload of an access token; every key required, unknown keys ignored.
struct Claims {
  std::string scope;
  std::string sub;
  double exp = 0;  // expiry, seconds since 1970: decides freshness
  double iat = 0;
  std::string iss;
};

// An access token counts as expired this long before its "exp".
inline constexpr double kGraceSeconds = 60;

// The system clock's time since 1970 in seconds (whole seconds plus nanoseconds / 10^9);
// negative for a clock set before 1970.
double now_secs();
double now_secs(const runtime::Clock& clock);
// A duration in seconds, the same way.
double seconds_of(std::chrono::nanoseconds duration);

// The token's "exp": none unless it has exactly three dot-separated pieces whose middle one
// (trailing "=" removed) is base64url without padding of one JSON Claims object, followed
// by nothing but white space.
std::optional<double> decode_claims(std::string_view token);

// True only when the token has an expiry greater than (now + 60) + minimum lifetime.
bool token_is_fresh(std::string_view token, double now, double min_lifetime);

// "auth.{}.accessToken", "auth.{}.refreshToken" and their prefix "auth.{}.".
std::string access_token_key(std::string_view account_id);
std::string refresh_token_key(std::string_view account_id);
std::string session_key_prefix(std::string_view account_id);

// POST "refresh" (401 -> SessionExpired) and POST "logout" (no table), carrying `token`
// as their own bearer, never sent twice.
net::Endpoint refresh_endpoint(std::string token);
net::Endpoint logout_endpoint(std::string token);

}  // namespace brivane_core::auth

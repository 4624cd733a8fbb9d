/*
 * Decides whether an access token is still usable and builds the store keys and the refresh and
 * logout requests. token_is_fresh takes the expiry from decode_claims and compares it with a time
 * the caller passes in, which must be in seconds since 1970 as now_secs gives it. Nothing here
 * keeps state or sends anything.
 */
#include "core/src/auth/session.h"

#include <fmt/format.h>

#include "core/src/encoding/base64.h"
#include "core/src/json/read.h"
#include "core/src/json/record.h"

namespace brivane_core::auth {

namespace {

constexpr auto kClaims =
    json::record<Claims>("struct Claims", "struct Claims with 5 elements", json::member<&Claims::scope>("scope"),
                         json::member<&Claims::sub>("sub"), json::member<&Claims::exp>("exp"),
                         json::member<&Claims::iat>("iat"), json::member<&Claims::iss>("iss"));

}  // namespace

json::ReadResult<void> read_json(json::Source& source, Claims& out) { return json::read_record(source, kClaims, out); }

double seconds_of(std::chrono::nanoseconds duration) {
  // The cast truncates towards zero, so both parts share a sign: -1.5 s is -1 s and -500,000,000
  // ns. Converting them apart keeps the seconds exact; 1.7e18 ns is beyond the range where a
  // double holds every integer.
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(duration);
  return static_cast<double>(whole.count()) + static_cast<double>((duration - whole).count()) / 1e9;
}

double now_secs() { return seconds_of(std::chrono::system_clock::now().time_since_epoch()); }

double now_secs(const runtime::Clock& clock) { return seconds_of(clock.system_now().time_since_epoch()); }

std::optional<double> decode_claims(std::string_view token) {
  const auto first = token.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  const auto second = token.find('.', first + 1);
  // A third dot means a fourth piece. Only the middle piece is read; the other two may even be
  // empty.
  if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos) return std::nullopt;
  std::string_view payload = token.substr(first + 1, second - first - 1);
  while (payload.ends_with('=')) payload.remove_suffix(1);
  auto bytes = encoding::base64url_decode(payload);
  if (!bytes) return std::nullopt;
  auto claims = json::parse<Claims>(*bytes);
  if (!claims) return std::nullopt;
  return claims->exp;
}

bool token_is_fresh(std::string_view token, double now, double min_lifetime) {
  const auto exp = decode_claims(token);
  // Strictly greater: at now = 1000 with a minimum of 60, exp 1120 is stale and 1121 fresh. A
  // token that cannot be read counts as stale, not as an error.
  return exp && *exp > (now + kGraceSeconds) + min_lifetime;
}

std::string access_token_key(std::string_view account_id) { return fmt::format("auth.{}.accessToken", account_id); }
std::string refresh_token_key(std::string_view account_id) { return fmt::format("auth.{}.refreshToken", account_id); }
// The closing dot keeps accounts apart: "auth.4." is no prefix of account 42's keys.
std::string session_key_prefix(std::string_view account_id) { return fmt::format("auth.{}.", account_id); }

namespace {

net::Endpoint own_token_endpoint(std::string path, std::string token) {
  net::Endpoint endpoint(net::HttpMethod::Post, std::move(path));
  // Emptied so that a status maps to a domain error only where one is added afterwards, as refresh
  // does for 401.
  endpoint.statuses.clear();
  endpoint.resendable = false;
  endpoint.bearer = std::move(token);
  return endpoint;
}

}  // namespace

net::Endpoint refresh_endpoint(std::string token) {
  auto endpoint = own_token_endpoint("refresh", std::move(token));
  endpoint.status(401, DomainErrorCode::SessionExpired);
  return endpoint;
}

net::Endpoint logout_endpoint(std::string token) { return own_token_endpoint("logout", std::move(token)); }

}  // namespace brivane_core::auth

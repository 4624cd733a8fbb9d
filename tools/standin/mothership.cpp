/*
 * Keeps sessions, sign-in codes and scripted answers in memory and answers the backend's routes
 * from them. A request enters through handle, which takes the mutex once and passes the body or
 * the bearer token to the route's method. Sessions start in open_session, reached from sign_in or
 * from an exchanged code, and their access tokens come from mint_access. Refresh and logout find
 * the session by its refresh token, the profile, deletion and devices routes by an access token.
 * The private methods count on the caller holding the mutex, which is not recursive, so they must
 * not call a public method that locks.
 */
#include "tools/standin/mothership.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <openssl/rand.h>
#include <openssl/sha.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/src/encoding/base64.h"

namespace brivane_standin {

namespace json = boost::json;
using brivane_core::encoding::base64url_encode;

namespace {

// The argument counts raw bytes, so the encoded text is longer. RAND_bytes reports success only as
// 1, and any other result throws before a token is made from the zeroed buffer.
std::string random_text(std::size_t bytes) {
  std::string raw(bytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(raw.size())) != 1) {
    throw std::runtime_error("stand-in: no random bytes");
  }
  return base64url_encode(raw);
}

// The challenge encodes the raw digest bytes, not their hex form, which is how PKCE defines S256.
std::string s256_challenge(std::string_view verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  return base64url_encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

// Whole seconds are written as integers, as a backend writes its claims.
json::value seconds_value(double seconds) {
  // Below 9e15 a double still holds each whole number exactly and the cast stays inside int64; an
  // infinite value fails the second test and stays a double. 1700000000.0 is written as
  // 1700000000, 1700000000.5 keeps its fraction.
  if (std::floor(seconds) == seconds && std::abs(seconds) < 9e15)
    return json::value(static_cast<std::int64_t>(seconds));
  return json::value(seconds);
}

Mothership::Answer json_answer(std::uint32_t status, const json::value& value) {
  return {status, json::serialize(value)};
}

Mothership::Answer detail_answer(std::uint32_t status, std::string_view detail) {
  return json_answer(status, json::object{{"detail", detail}});
}

}  // namespace

Mothership::Mothership(Options options) : options_(options) {}

double Mothership::now_secs() const {
  using namespace std::chrono;
  // The fraction of a second is kept: mint_access floors it, while the expiry check compares it as
  // it is.
  return duration_cast<duration<double>>(system_clock::now().time_since_epoch()).count();
}

std::string Mothership::make_access_token(const std::string& account_id, double exp, double iat) {
  const std::string header = json::serialize(json::object{{"alg", "HS256"}, {"typ", "JWT"}});
  const std::string claims = json::serialize(json::object{{"scope", "companion"},
                                                          {"sub", account_id},
                                                          {"exp", seconds_value(exp)},
                                                          {"iat", seconds_value(iat)},
                                                          {"iss", "brivane-standin"}});
  // The third part is random text, not an HMAC of the first two. It makes two tokens with equal
  // claims differ, and the backend recognises a token by looking it up in a session, not by
  // checking this part.
  return fmt::format("{}.{}.{}", base64url_encode(header), base64url_encode(claims), random_text(32));
}

std::string Mothership::mint_access(Session& session, std::optional<double> access_exp) {
  // The caller's exp wins, then the one from set_access_exp, then now plus the lifetime. Flooring
  // now keeps the default claims whole: at 1700000000.7 with a lifetime of 3600, iat is 1700000000
  // and exp 1700003600.
  const double now = std::floor(now_secs());
  const double exp = access_exp         ? *access_exp
                     : next_access_exp_ ? *next_access_exp_
                                        : now + static_cast<double>(options_.access_lifetime.count());
  std::string token = make_access_token(session.account_id, exp, now);
  // Earlier access tokens stay in the set, so a refresh does not void them.
  session.access_tokens.insert(token);
  // Kept beside the token so that session_of_access need not decode the claims.
  access_exp_[token] = exp;
  return token;
}

Mothership::Tokens Mothership::open_session(const std::string& account_id, std::optional<double> access_exp) {
  Session session;
  session.account_id = account_id;
  session.refresh_token = random_text(32);
  std::string access = mint_access(session, access_exp);
  // Filled before the session is moved from in the next step.
  Tokens tokens{account_id, access, session.refresh_token, access_exp_[access]};
  // Growing the vector can relocate its elements, so a Session pointer from the lookups must not
  // be used after this. Ended sessions stay in the vector with open set to false.
  sessions_.push_back(std::move(session));
  return tokens;
}

Mothership::Tokens Mothership::sign_in(const std::string& account_id, std::optional<double> access_exp) {
  std::lock_guard lock(mutex_);
  return open_session(account_id, access_exp);
}

void Mothership::set_access_exp(std::optional<double> exp) {
  std::lock_guard lock(mutex_);
  // Tokens already minted keep their exp. A sign_in without an exp of its own takes this value
  // too.
  next_access_exp_ = exp;
}

void Mothership::add_sign_in_code(std::string code, std::string account_id, std::string verifier) {
  std::lock_guard lock(mutex_);
  // The empty challenge marks a code that is checked against its verifier directly. Adding the
  // same code again replaces the earlier entry.
  codes_[std::move(code)] = Code{std::move(account_id), std::move(verifier), {}, {}};
}

void Mothership::add_challenge_code(std::string code, std::string account_id, std::string client_id,
                                    std::string challenge) {
  std::lock_guard lock(mutex_);
  // The challenge must not be empty, or exchange_code would take this for a code scripted with a
  // verifier.
  codes_[std::move(code)] = Code{std::move(account_id), {}, std::move(challenge), std::move(client_id)};
}

void Mothership::set_profile(const std::string& account_id, std::string me_json) {
  std::lock_guard lock(mutex_);
  // The text is not parsed here; profile sends it unchanged with status 200.
  profiles_[account_id] = std::move(me_json);
}

void Mothership::set_devices(const std::string& account_id, std::string devices_json) {
  std::lock_guard lock(mutex_);
  devices_[account_id] = std::move(devices_json);
}

void Mothership::set_deletion(const std::string& account_id, Deletion deletion) {
  std::lock_guard lock(mutex_);
  deletions_[account_id] = deletion;
}

Mothership::Deletion Mothership::deletion(const std::string& account_id) const {
  std::lock_guard lock(mutex_);
  auto found = deletions_.find(account_id);
  return found == deletions_.end() ? Deletion::None : found->second;
}

// Gives null for a token that is unknown, belongs to an ended session or, with enforce_expiry, has
// expired. The view is copied to a string because the set and the map look up by their own key
// type.
const Mothership::Session* Mothership::session_of_access(std::string_view access_token) const {
  for (const auto& session : sessions_) {
    if (session.open && session.access_tokens.count(std::string(access_token)) != 0) {
      if (options_.enforce_expiry) {
        auto exp = access_exp_.find(std::string(access_token));
        // An exp equal to now already counts as passed: a token with exp 1700003600 is refused
        // from that very second.
        if (exp == access_exp_.end() || exp->second <= now_secs()) return nullptr;
      }
      return &session;
    }
  }
  return nullptr;
}

// A session holds just its current refresh token, so one that was rotated away finds nothing.
Mothership::Session* Mothership::session_of_refresh(std::string_view refresh_token) {
  for (auto& session : sessions_) {
    if (session.open && session.refresh_token == refresh_token) return &session;
  }
  return nullptr;
}

void Mothership::end_session(std::string_view refresh_token) {
  std::lock_guard lock(mutex_);
  // Clearing open is enough to refuse both kinds of token, since both lookups skip sessions that
  // are not open. An unknown token changes nothing.
  if (Session* session = session_of_refresh(refresh_token)) session->open = false;
}

bool Mothership::refresh_token_active(std::string_view refresh_token) const {
  std::lock_guard lock(mutex_);
  // Searches by itself because session_of_refresh is not const.
  return std::any_of(sessions_.begin(), sessions_.end(),
                     [&](const Session& s) { return s.open && s.refresh_token == refresh_token; });
}

bool Mothership::access_token_active(std::string_view access_token) const {
  std::lock_guard lock(mutex_);
  return session_of_access(access_token) != nullptr;
}

std::optional<Mothership::Answer> Mothership::handle(std::string_view method, std::string_view path,
                                                     std::optional<std::string> bearer, std::string_view body) {
  // Held for the whole route, so of two requests with the same code only one can exchange it.
  std::lock_guard lock(mutex_);
  if (method == "POST" && path == "authorize/token") return exchange_code(body);
  if (method == "POST" && path == "refresh") return refresh(bearer);
  if (method == "POST" && path == "logout") return logout(bearer);
  if (method == "GET" && path == "profile/me") return profile(bearer);
  if (method == "DELETE" && path == "profile/me/deletion") return cancel_deletion(bearer);
  if (method == "GET" && path == "devices") return devices(bearer);
  // Paths are compared whole and without a leading slash; a known path with another method ends
  // here too.
  return std::nullopt;
}

Mothership::Answer Mothership::exchange_code(std::string_view body) {
  boost::system::error_code ec;
  json::value request = json::parse(body, ec);
  // A parse error, a value that is not an object and a missing field all turn into null pointers,
  // which the single test below answers with 422.
  const json::object* fields = ec ? nullptr : request.if_object();
  const json::value* code = fields ? fields->if_contains("code") : nullptr;
  const json::value* verifier = fields ? fields->if_contains("code_verifier") : nullptr;
  if (!code || !code->is_string() || !verifier || !verifier->is_string()) {
    return detail_answer(422, "code and code_verifier are required");
  }
  auto found = codes_.find(std::string(code->as_string()));
  if (found == codes_.end()) return detail_answer(401, "the code is not valid");
  if (found->second.challenge.empty()) {
    if (found->second.verifier != verifier->as_string()) return detail_answer(401, "the code is not valid");
  } else {
    const json::value* client_id = fields->if_contains("client_id");
    const json::value* grant_type = fields->if_contains("grant_type");
    // The client and grant type are checked before the verifier, so a mismatch here gives 422 even
    // when the verifier is wrong as well.
    if (!client_id || !client_id->is_string() || client_id->as_string() != found->second.client_id || !grant_type ||
        !grant_type->is_string() || grant_type->as_string() != "authorization_code") {
      return detail_answer(422, "grant_type and client_id do not match the code");
    }
    if (s256_challenge(verifier->as_string()) != found->second.challenge) {
      return detail_answer(401, "the code verifier does not match the challenge");
    }
  }
  // Copied because erasing the code destroys the entry it is read from.
  const std::string account_id = found->second.account_id;
  // Reached only after the checks pass: a failed attempt leaves the code in place, a successful
  // one uses it up.
  codes_.erase(found);
  Tokens tokens = open_session(account_id, std::nullopt);
  return json_answer(200, json::object{{"user_id", tokens.account_id},
                                       {"token", tokens.access_token},
                                       {"refresh_token", tokens.refresh_token}});
}

Mothership::Answer Mothership::refresh(const std::optional<std::string>& bearer) {
  Session* session = bearer ? session_of_refresh(*bearer) : nullptr;
  if (!session) return detail_answer(401, "the session has expired");
  // Overwriting the stored token is what voids the bearer just used. Without rotation the same
  // refresh token is handed back.
  if (options_.rotate_refresh_tokens) session->refresh_token = random_text(32);
  std::string access = mint_access(*session, std::nullopt);
  return json_answer(
      200,
      json::object{{"user_id", session->account_id}, {"token", access}, {"refresh_token", session->refresh_token}});
}

Mothership::Answer Mothership::logout(const std::optional<std::string>& bearer) {
  Session* session = bearer ? session_of_refresh(*bearer) : nullptr;
  if (!session) return detail_answer(401, "no such session");
  // A second logout with this token gets 401, because the lookup no longer finds the session.
  session->open = false;
  return json_answer(200, json::object{});
}

Mothership::Answer Mothership::profile(const std::optional<std::string>& bearer) const {
  const Session* session = bearer ? session_of_access(*bearer) : nullptr;
  if (!session) return detail_answer(401, "not signed in");
  // A scripted profile is sent untouched, so deletion_scheduled_at is added only to the default
  // one built below.
  if (auto found = profiles_.find(session->account_id); found != profiles_.end()) return {200, found->second};
  json::object me{{"nickname", fmt::format("Account {}", session->account_id)},
                  {"email", fmt::format("account-{}@example.test", session->account_id)},
                  {"phone", nullptr},
                  {"created_at", 1'600'000'000},
                  {"last_login", 1'700'000'000}};
  auto deletion = deletions_.find(session->account_id);
  // Scheduled and Final both show the date; after a cancellation the state is None and the field
  // is gone.
  if (deletion != deletions_.end() && deletion->second != Deletion::None) me["deletion_scheduled_at"] = 1'900'000'000;
  return json_answer(200, me);
}

Mothership::Answer Mothership::cancel_deletion(const std::optional<std::string>& bearer) {
  const Session* session = bearer ? session_of_access(*bearer) : nullptr;
  if (!session) return detail_answer(401, "not signed in");
  auto deletion = deletions_.find(session->account_id);
  // Only Final is refused. An account with no deletion pending also gets 200, so cancelling twice
  // succeeds.
  if (deletion != deletions_.end() && deletion->second == Deletion::Final) {
    return detail_answer(409, "the deletion can no longer be cancelled");
  }
  deletions_[session->account_id] = Deletion::None;
  return json_answer(200, json::object{});
}

Mothership::Answer Mothership::devices(const std::optional<std::string>& bearer) const {
  const Session* session = bearer ? session_of_access(*bearer) : nullptr;
  if (!session) return detail_answer(401, "not signed in");
  if (auto found = devices_.find(session->account_id); found != devices_.end()) return {200, found->second};
  return json_answer(200, json::object{{"devices", json::array{}}});
}

}  // namespace brivane_standin

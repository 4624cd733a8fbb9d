// The stand-in's main backend: accounts, their sessions and tokens, and the routes
//   POST authorize/token, POST refresh, POST logout, GET profile/me,
//   DELETE profile/me/deletion, GET devices.
// Access tokens are JSON Web Token shaped (header, claims, signature in base64url) with the
// claims scope, sub, exp, iat and iss; refresh tokens are random. Thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace brivane_standin {

class Mothership {
 public:
  struct Options {
    // The lifetime of minted access tokens, from the system clock's now.
    std::chrono::seconds access_lifetime{3600};
    // A refresh hands out a new refresh token and voids the one it was given.
    bool rotate_refresh_tokens = true;
    // Access tokens whose "exp" has passed (by the system clock) are refused with 401.
    bool enforce_expiry = false;
  };

  struct Tokens {
    std::string account_id;
    std::string access_token;
    std::string refresh_token;
    double access_exp = 0;
  };

  enum class Deletion { None, Scheduled, Final };

  struct Answer {
    std::uint32_t status = 200;
    std::string body;  // JSON
  };

  explicit Mothership(Options options);

  // A new session of the account, as a sign-in makes it. `access_exp` is the access token's
  // "exp" in seconds since 1970; none: now + the lifetime.
  Tokens sign_in(const std::string& account_id, std::optional<double> access_exp = std::nullopt);
  // The "exp" of every access token minted by the routes from now on; none: now + lifetime.
  void set_access_exp(std::optional<double> exp);
  // A JWT-shaped token with these claims (not known to the backend unless issued by it).
  static std::string make_access_token(const std::string& account_id, double exp, double iat);

  // A code that POST authorize/token exchanges once for a new session of the account.
  void add_sign_in_code(std::string code, std::string account_id, std::string verifier);
  // A code that the sign-in page issued for a PKCE challenge (S256): POST authorize/token
  // exchanges it once, for `client_id`, when SHA-256 of the verifier matches the challenge.
  void add_challenge_code(std::string code, std::string account_id, std::string client_id, std::string challenge);
  // What GET profile/me and GET devices answer for the account (JSON texts).
  void set_profile(const std::string& account_id, std::string me_json);
  void set_devices(const std::string& account_id, std::string devices_json);
  void set_deletion(const std::string& account_id, Deletion deletion);
  Deletion deletion(const std::string& account_id) const;

  // Ends the session of this refresh token on the server's side, as if it had expired: its
  // refresh token and access tokens are refused with 401 from now on.
  void end_session(std::string_view refresh_token);

  // Whether the refresh token belongs to a session that is still open and not rotated away.
  bool refresh_token_active(std::string_view refresh_token) const;
  // Whether the access token would be accepted now.
  bool access_token_active(std::string_view access_token) const;

  // The answer of a main-backend route; none for a path that is not one of its routes.
  std::optional<Answer> handle(std::string_view method, std::string_view path, std::optional<std::string> bearer,
                               std::string_view body);

 private:
  struct Session {
    std::string account_id;
    std::string refresh_token;  // the current one
    std::set<std::string> access_tokens;
    bool open = true;
  };
  struct Code {
    std::string account_id;
    std::string verifier;   // a code scripted with its verifier
    std::string challenge;  // a code of the sign-in page: the verifier's S256 challenge
    std::string client_id;  // with a challenge: the client the code was issued to
  };

  Tokens open_session(const std::string& account_id, std::optional<double> access_exp);
  std::string mint_access(Session& session, std::optional<double> access_exp);
  const Session* session_of_access(std::string_view access_token) const;
  Session* session_of_refresh(std::string_view refresh_token);
  double now_secs() const;

  Answer exchange_code(std::string_view body);
  Answer refresh(const std::optional<std::string>& bearer);
  Answer logout(const std::optional<std::string>& bearer);
  Answer profile(const std::optional<std::string>& bearer) const;
  Answer cancel_deletion(const std::optional<std::string>& bearer);
  Answer devices(const std::optional<std::string>& bearer) const;

  Options options_;
  mutable std::mutex mutex_;
  std::vector<Session> sessions_;
  std::map<std::string, double> access_exp_;  // every access token minted, with its "exp"
  std::optional<double> next_access_exp_;
  std::map<std::string, Code> codes_;
  std::map<std::string, std::string> profiles_;
  std::map<std::string, std::string> devices_;
  std::map<std::string, Deletion> deletions_;
};

}  // namespace brivane_standin

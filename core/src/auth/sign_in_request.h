// The pieces of one browser sign-in request (authorization code with PKCE, method S256):
// the random state and verifier, the verifier's challenge, the device name the request
// carries, and the sign-in address at the main backend with its query.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/src/error/result.h"
#include "core/src/runtime/clock.h"

namespace brivane_core::auth {

// How long a request waits for its code: 17 minutes.
inline constexpr std::int64_t kSignInLifetimeMs = 1'020'000;
// The longest device name a sign-in carries, in UTF-16 code units.
inline constexpr std::size_t kSignInDeviceNameLimit = 64;

// 32 bytes of the system's random source as base64url without padding (43 characters).
// The random source failing ends the process.
std::string random_token();

// base64url without padding of SHA-256 over the verifier's bytes (43 characters).
std::string code_challenge(std::string_view verifier);

// application/x-www-form-urlencoded: space as "+", every byte outside A-Z a-z 0-9 "*" "-"
// "." "_" as "%" and two upper-case hexadecimal digits.
std::string form_encode(std::string_view text);

// The clock's wall time in milliseconds since 1970; 0 before 1970.
std::int64_t now_ms(const runtime::Clock& clock);

// The name a sign-in gives this device: `given` unless it is empty, else this computer's
// name (`computer_name`), else "Linux".
std::string sign_in_device_name(std::string_view given, const std::optional<std::string>& computer_name);

// InvalidRequest "a device's name for signing in has 1 to 64 characters" unless the name,
// trimmed of Unicode white space at both ends, has 1 to 64 UTF-16 code units.
Result<void> check_sign_in_device_name(std::string_view name);

struct AuthorizeQuery {
  std::string client_id;
  std::string state;
  std::string challenge;
  std::string device_name;
  std::optional<std::uint16_t> loopback_port;  // none: no listener, the code comes by link
};

// "{mothership_url}/authorize?client_id=..&response_type=code&state=..&code_challenge=..
// &code_challenge_method=S256&device_name=..[&loopback_port=..]", each value form-encoded.
// A base that does not parse: InvalidRequest "the Mothership's address: {}".
Result<std::string> authorize_url(std::string_view mothership_url, const AuthorizeQuery& query);

}  // namespace brivane_core::auth

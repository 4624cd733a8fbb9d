// The browser sign-in that waits for its code, as the secure store keeps it (the JSON text,
// in base64url without padding, under "browser_sign_in.pending").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/src/error/result.h"
#include "core/src/json/read_error.h"
#include "core/src/json/source.h"

namespace brivane_core::auth {

struct PendingSignIn {
  std::string state;               // the random state sent with the sign-in request
  std::string verifier;            // the code verifier of that sign-in
  std::int64_t expires_at_ms = 0;  // milliseconds since 1970; void afterwards
  bool operator==(const PendingSignIn&) const = default;
};

json::ReadResult<void> read_json(json::Source& source, PendingSignIn& out);

// The JSON text (already decoded from base64url): an object of the three members or an
// array of their values; only white space may follow it.
json::ReadResult<PendingSignIn> parse_pending_sign_in(std::string_view text);

// The secure store's key of the one pending sign-in of an environment.
inline constexpr std::string_view kPendingSignInKey = "browser_sign_in.pending";

// The compact JSON of the record (its keys in the order above), as base64url without
// padding: the value the secure store keeps.
std::string encode_pending_sign_in(const PendingSignIn& pending);

// The stored value back: base64url without padding, then the JSON; either failure is
// Decoding "the waiting browser sign-in: {}" with the decoder's message.
Result<PendingSignIn> read_pending_sign_in(std::string_view stored);

}  // namespace brivane_core::auth

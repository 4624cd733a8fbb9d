// The browser sign-in that waits for its code, as the secure store keeps it (the JSON text,
// in base64url without padding, under "browser_sign_in.pending").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

}  // namespace brivane_core::auth

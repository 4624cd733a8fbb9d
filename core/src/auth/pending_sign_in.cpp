#include "core/src/auth/pending_sign_in.h"

#include "core/src/json/read.h"
#include "core/src/json/record.h"

namespace brivane_core::auth {

namespace {

constexpr auto kPendingSignIn = json::record<PendingSignIn>(
    "struct PendingSignIn", "struct PendingSignIn with 3 elements", json::member<&PendingSignIn::state>("state"),
    json::member<&PendingSignIn::verifier>("verifier"), json::member<&PendingSignIn::expires_at_ms>("expires_at_ms"));

}  // namespace

json::ReadResult<void> read_json(json::Source& source, PendingSignIn& out) {
  return json::read_record(source, kPendingSignIn, out);
}

json::ReadResult<PendingSignIn> parse_pending_sign_in(std::string_view text) {
  return json::parse<PendingSignIn>(text);
}

}  // namespace brivane_core::auth

/*
 * Carries a waiting sign-in to its stored text and back: encode_pending_sign_in writes JSON and
 * wraps it in base64url, and read_pending_sign_in undoes both steps. Reading goes through the
 * member table below while writing names the keys itself, so a changed key must be changed in
 * both.
 */
#include "core/src/auth/pending_sign_in.h"

#include <fmt/format.h>

#include "core/src/encoding/base64.h"
#include "core/src/json/read.h"
#include "core/src/json/record.h"
#include "core/src/json/writer.h"

namespace brivane_core::auth {

namespace {

// The order here is also the order of the values in the array form.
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

std::string encode_pending_sign_in(const PendingSignIn& pending) {
  json::Writer writer;
  writer.begin_object()
      .member("state", pending.state)
      .member("verifier", pending.verifier)
      .member("expires_at_ms", pending.expires_at_ms)
      .end_object();
  return encoding::base64url_encode(writer.text());
}

// Expiry is not looked at: a record past its expires_at_ms still reads, and the caller has to
// compare it with the clock.
Result<PendingSignIn> read_pending_sign_in(std::string_view stored) {
  auto text = encoding::base64url_decode(stored);
  if (!text) return fail(CoreError::decoding(fmt::format("the waiting browser sign-in: {}", text.error().to_string())));
  auto pending = parse_pending_sign_in(*text);
  if (!pending) return fail(CoreError::decoding(fmt::format("the waiting browser sign-in: {}", pending.error())));
  return std::move(*pending);
}

}  // namespace brivane_core::auth

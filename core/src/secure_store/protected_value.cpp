/*
 * Turns sealed bytes into marked text and back, so the prefix alone tells which form a stored text
 * has.
 */
#include "core/src/secure_store/protected_value.h"

#include "core/src/encoding/base64.h"

namespace brivane_core::secure_store {

std::string stored_form(std::string_view protected_bytes) {
  return std::string(kProtectedMarker) + encoding::base64_encode(protected_bytes);
}

bool is_protected_form(std::string_view stored) { return stored.starts_with(kProtectedMarker); }

std::optional<std::string> protected_bytes_of(std::string_view stored) {
  // A missing marker and bad Base64 both give none; callers that must tell them apart check
  // is_protected_form first.
  if (!is_protected_form(stored)) return std::nullopt;
  auto bytes = encoding::base64_decode(stored.substr(kProtectedMarker.size()));
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

}  // namespace brivane_core::secure_store

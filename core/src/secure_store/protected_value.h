// How a protected value is kept in the `secrets` table: the marker "!protected:" followed
// by the standard Base64 form (with padding) of the protected bytes. Values that earlier
// versions stored unprotected (tokens, the pending sign-in in base64url, device secrets)
// are made of letters, digits, "-", "_", ".", "+", "/" and "=", so none can begin with
// the marker's "!".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brivane_core::secure_store {

inline constexpr std::string_view kProtectedMarker = "!protected:";

std::string stored_form(std::string_view protected_bytes);

bool is_protected_form(std::string_view stored);

// The protected bytes of a stored text in the protected form; none when the Base64 after
// the marker is not strict standard Base64.
std::optional<std::string> protected_bytes_of(std::string_view stored);

}  // namespace brivane_core::secure_store

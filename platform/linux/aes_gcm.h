// AES-256-GCM sealing of one value under the user's key.
//
// Sealed form: the format byte 0x01, a random 12-byte nonce, the ciphertext and the 16-byte
// tag. The format byte and `bound_to` (what the value is, which the caller gives again to
// open it) are authenticated with the data, so that a value sealed for one place does not
// open in another.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/linux/user_key.h"

namespace brivane_platform::linux_backend {

std::expected<std::string, std::string> seal(const UserKey& key, std::string_view plain, std::string_view bound_to);

// Fails for bytes sealed under another key or bound to something else, bytes changed since,
// and bytes of another form.
std::expected<std::string, std::string> open_sealed(const UserKey& key, std::string_view sealed,
                                                    std::string_view bound_to);

}  // namespace brivane_platform::linux_backend

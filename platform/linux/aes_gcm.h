// AES-256-GCM sealing of one value under the user's key.
//
// Sealed form: the format byte 0x01, a random 12-byte nonce, the ciphertext and the 16-byte
// tag; the format byte is authenticated with the data.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/linux/user_key.h"

namespace brivane_platform::linux_backend {

std::expected<std::string, std::string> seal(const UserKey& key, std::string_view plain);

// Fails for bytes sealed under another key, bytes changed since, and bytes of another form.
std::expected<std::string, std::string> open_sealed(const UserKey& key, std::string_view sealed);

}  // namespace brivane_platform::linux_backend

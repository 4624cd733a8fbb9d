// SHA-256 of a byte string (FIPS 180-4), for the lowest layer that needs a digest without
// linking a crypto library: the sensors helper pins the driver modules it loads by theirs.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace brivane_platform {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::span<const std::uint8_t> bytes);

// The digest in lower-case hexadecimal, 64 characters.
std::string sha256_hex(std::span<const std::uint8_t> bytes);

}  // namespace brivane_platform

// Checking a downloaded package against its feed entry before anything of it is kept: its
// size, its SHA-256 and the entry's Ed25519 signature under the public key built into the
// program. And the texts of the updater's errors.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "apps/companion/src/shell/update_feed.h"

namespace brivane_companion {

struct UpdateError {
  enum class Kind { PackageMissing, ChecksumMismatch, SizeMismatch, NotInstalled, BadSignature, Other };
  Kind kind = Kind::Other;
  std::string text;  // for Other
  bool operator==(const UpdateError&) const = default;
};

std::string update_error_text(const UpdateError& error);

using UpdatePublicKey = std::array<std::uint8_t, 32>;

// The key built into the program (the build setting BRIVANE_UPDATE_PUBLIC_KEY, 64 hex
// digits); none when the build has no key, and then no release is ever applied.
std::optional<UpdatePublicKey> built_in_update_key();

// Whether `signature` is the key's Ed25519 signature of `message`.
bool verify_ed25519(const UpdatePublicKey& key, std::string_view message,
                    const std::array<std::uint8_t, 64>& signature);

// Size first (cheap, and bounds the rest), then the signature of the entry, then the digest.
std::expected<void, UpdateError> check_package(const FeedRelease& release, std::string_view package,
                                               const UpdatePublicKey& key);

}  // namespace brivane_companion

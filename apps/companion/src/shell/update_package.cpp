/*
 * Decides whether downloaded bytes are the package that a signed feed entry describes. The
 * signature covers only the entry's text, which holds the digest, so check_package needs both
 * steps: verify_ed25519 ties the entry to the key, and the SHA-256 ties the bytes to the entry.
 * The caller passes the key in, which lets it come from built_in_update_key or from elsewhere.
 * Failures travel as kinds, and update_error_text gives them their wording.
 */
#include "apps/companion/src/shell/update_package.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <memory>

namespace brivane_companion {

namespace {

#ifndef BRIVANE_UPDATE_PUBLIC_KEY
#define BRIVANE_UPDATE_PUBLIC_KEY ""
#endif
constexpr std::string_view kBuiltInKeyHex = BRIVANE_UPDATE_PUBLIC_KEY;

}  // namespace

// `text` is used only for Other; the remaining kinds have fixed texts. The return after the switch
// covers a value outside the enumeration.
std::string update_error_text(const UpdateError& error) {
  switch (error.kind) {
    case UpdateError::Kind::PackageMissing: return "a package is missing from the app's directory";
    case UpdateError::Kind::ChecksumMismatch: return "a package downloaded does not match its checksum";
    case UpdateError::Kind::SizeMismatch: return "a package downloaded does not have its size";
    case UpdateError::Kind::NotInstalled:
      return "the app does not run from the updater's install directory, so it cannot be updated";
    case UpdateError::Kind::BadSignature: return "a release in the feed does not carry a valid signature";
    case UpdateError::Kind::Other: return error.text;
  }
  return error.text;
}

// 64 digits make 32 bytes, so after the length test each substr holds exactly two characters: "1f"
// gives 1, then 1 * 16 + 15 = 31. Capitals pass here, unlike in the feed's hex fields. One bad
// digit gives no key at all, not a partial one.
std::optional<UpdatePublicKey> built_in_update_key() {
  UpdatePublicKey key{};
  if (kBuiltInKeyHex.size() != 64) return std::nullopt;
  for (std::size_t i = 0; i < key.size(); ++i) {
    unsigned value = 0;
    for (char c : kBuiltInKeyHex.substr(2 * i, 2)) {
      value *= 16;
      if (c >= '0' && c <= '9')
        value += static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f')
        value += static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        value += static_cast<unsigned>(c - 'A' + 10);
      else
        return std::nullopt;
    }
    key[i] = static_cast<std::uint8_t>(value);
  }
  return key;
}

bool verify_ed25519(const UpdatePublicKey& key, std::string_view message,
                    const std::array<std::uint8_t, 64>& signature) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> public_key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), &EVP_PKEY_free);
  if (!public_key) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // Ed25519 does its own hashing, so the digest type must stay null and the message must be passed
  // in one EVP_DigestVerify call.
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, public_key.get()) != 1) return false;
  // OpenSSL may return a negative value on an error, so only exactly 1 counts as valid.
  return EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

std::expected<void, UpdateError> check_package(const FeedRelease& release, std::string_view package,
                                               const UpdatePublicKey& key) {
  if (package.size() != release.size) return std::unexpected(UpdateError{UpdateError::Kind::SizeMismatch, {}});
  if (!verify_ed25519(key, signed_release_text(release), release.signature)) {
    return std::unexpected(UpdateError{UpdateError::Kind::BadSignature, {}});
  }
  std::array<std::uint8_t, 32> digest{};
  // The expected digest means something only after the signature check above has passed.
  SHA256(reinterpret_cast<const unsigned char*>(package.data()), package.size(), digest.data());
  if (digest != release.sha256) return std::unexpected(UpdateError{UpdateError::Kind::ChecksumMismatch, {}});
  return {};
}

}  // namespace brivane_companion

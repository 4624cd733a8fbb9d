#include "tools/standin/release_feed.h"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <stdexcept>

namespace brivane_standin {

namespace {

std::string hex(const std::uint8_t* bytes, std::size_t size) {
  std::string text;
  for (std::size_t i = 0; i < size; ++i) text += fmt::format("{:02x}", bytes[i]);
  return text;
}

std::string package_name(const std::string& version) { return "brivane_companion-" + version; }

}  // namespace

struct ReleaseFeed::Key {
  EVP_PKEY* key = nullptr;
  ~Key() { EVP_PKEY_free(key); }
};

ReleaseFeed::ReleaseFeed(StandIn& standin) : standin_(standin), key_(std::make_unique<Key>()) {
  EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
  const bool made = context && EVP_PKEY_keygen_init(context) == 1 && EVP_PKEY_keygen(context, &key_->key) == 1;
  EVP_PKEY_CTX_free(context);
  // In and out: the buffer's size going in, the bytes written coming out.
  std::size_t length = public_key_.size();
  if (!made || EVP_PKEY_get_raw_public_key(key_->key, public_key_.data(), &length) != 1) {
    throw std::runtime_error("the release feed's signing key cannot be made");
  }
}

// Defined here because the unique_ptr's deleter needs Key to be a complete type.
ReleaseFeed::~ReleaseFeed() = default;

std::string ReleaseFeed::url() const { return standin_.url(Service::Elsewhere); }

std::string ReleaseFeed::feed_text(const std::vector<PublishedRelease>& releases) const {
  std::string entries;
  for (const auto& release : releases) {
    std::array<std::uint8_t, 32> digest{};
    SHA256(reinterpret_cast<const unsigned char*>(release.package.data()), release.package.size(), digest.data());
    // Changed before the message is built, so the signature covers the wrong digest and still
    // verifies; only comparing it with the package reveals the fault. The same holds for the size.
    if (release.wrong_digest) digest[0] ^= 0xff;
    const auto size = release.package.size() + (release.wrong_size ? 1 : 0);
    // What the updater checks the signature over: the entry's version, package, size and digest.
    const auto name = package_name(release.version);
    auto message =
        fmt::format("brivane-companion release\n{}\n{}\n{}\n{}\n", release.version, name, size, hex(digest.data(), 32));
    // Signs a text that differs from the one the entry's fields yield, so the signature has its
    // full length but does not verify.
    if (release.bad_signature) message += "tampered";
    std::array<std::uint8_t, 64> signature{};
    std::size_t length = signature.size();
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // Ed25519 hashes internally, so no digest is named and the message is signed in one call.
    const bool signed_ok = context && EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key_->key) == 1 &&
                           EVP_DigestSign(context, signature.data(), &length,
                                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
    EVP_MD_CTX_free(context);
    if (!signed_ok) throw std::runtime_error("a release cannot be signed");
    if (!entries.empty()) entries += ",";
    entries += fmt::format(R"({{"version":"{}","package":"{}","size":{},"sha256":"{}","signature":"{}"}})",
                           release.version, name, size, hex(digest.data(), 32), hex(signature.data(), 64));
  }
  return fmt::format(R"({{"releases":[{}]}})", entries);
}

void ReleaseFeed::publish(const std::vector<PublishedRelease>& releases) {
  standin_.script(Service::Elsewhere, "GET", "releases.json", Action::reply(200, feed_text(releases)));
  for (const auto& release : releases) {
    standin_.script(Service::Elsewhere, "GET", package_name(release.version),
                    Action::reply(200, release.package, {{"Content-Type", "application/octet-stream"}}));
  }
}

}  // namespace brivane_standin

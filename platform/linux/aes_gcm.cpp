/*
 * Encrypts and authenticates one value through OpenSSL's EVP interface, and reverses it. seal lets
 * the cipher write straight into one output buffer; open_sealed finds the parts again at the same
 * offsets, so the constants here fix the stored form for both. Both feed in the format byte, then
 * bound_to, then the data; a different order on either side would make the tag fail. No state is
 * kept between calls.
 */
#include "platform/linux/aes_gcm.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace brivane_platform::linux_backend {
namespace {

constexpr unsigned char kFormat = 0x01;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
// 1 + 12 + 16 = 29 bytes, so a 5-byte value seals to 34 bytes and an empty one to 29.
constexpr std::size_t kOverhead = 1 + kNonceSize + kTagSize;

struct ContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_CIPHER_CTX, ContextFree>;

auto bytes(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }
auto bytes(std::string& text) { return reinterpret_cast<unsigned char*>(text.data()); }

std::unexpected<std::string> failed(const char* what) { return std::unexpected(std::string(what)); }

}  // namespace

std::expected<std::string, std::string> seal(const UserKey& key, std::string_view plain, std::string_view bound_to) {
  // EVP takes lengths as int; this bound keeps the whole sealed size, overhead included, within
  // that range.
  if (plain.size() > static_cast<std::size_t>(INT32_MAX) - kOverhead) return failed("the value is too long to protect");
  if (bound_to.size() > static_cast<std::size_t>(INT32_MAX)) return failed("the value's place is too long");
  std::string out(kOverhead + plain.size(), '\0');
  out[0] = static_cast<char>(kFormat);
  // For a 5-byte value the nonce starts at offset 1, the ciphertext at 13 and the tag at 18.
  auto* nonce = bytes(out) + 1;
  auto* cipher = nonce + kNonceSize;
  auto* tag = cipher + plain.size();
  // GCM loses its protection when a nonce repeats under one key, so without fresh random bytes
  // nothing is sealed.
  if (RAND_bytes(nonce, kNonceSize) != 1) return failed("the system's random source gave no nonce");

  Context context(EVP_CIPHER_CTX_new());
  int length = 0;
  const unsigned char format = kFormat;
  // A null output pointer makes an update authenticate its input without encrypting it. The nonce
  // length is not set because 12 bytes is GCM's default. The tag can be fetched only after the
  // final call.
  if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) != 1 ||
      EVP_EncryptUpdate(context.get(), nullptr, &length, &format, 1) != 1 ||
      EVP_EncryptUpdate(context.get(), nullptr, &length, bytes(bound_to), static_cast<int>(bound_to.size())) != 1 ||
      EVP_EncryptUpdate(context.get(), cipher, &length, bytes(plain), static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(context.get(), cipher + length, &length) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag) != 1) {
    return failed("the value cannot be sealed");
  }
  return out;
}

std::expected<std::string, std::string> open_sealed(const UserKey& key, std::string_view sealed,
                                                    std::string_view bound_to) {
  // The size is tested first, so that sealed[0] exists and the subtraction of kOverhead below
  // cannot wrap.
  if (sealed.size() < kOverhead || static_cast<unsigned char>(sealed[0]) != kFormat) {
    return failed("the value is not in the protected form");
  }
  if (bound_to.size() > static_cast<std::size_t>(INT32_MAX)) return failed("the value's place is too long");
  const auto* nonce = bytes(sealed) + 1;
  const auto* cipher = nonce + kNonceSize;
  const std::size_t cipher_size = sealed.size() - kOverhead;
  const auto* tag = cipher + cipher_size;
  std::string out(cipher_size, '\0');

  Context context(EVP_CIPHER_CTX_new());
  int length = 0;
  const unsigned char format = kFormat;
  if (!context || EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) != 1 ||
      EVP_DecryptUpdate(context.get(), nullptr, &length, &format, 1) != 1 ||
      EVP_DecryptUpdate(context.get(), nullptr, &length, bytes(bound_to), static_cast<int>(bound_to.size())) != 1 ||
      EVP_DecryptUpdate(context.get(), bytes(out), &length, cipher, static_cast<int>(cipher_size)) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, const_cast<unsigned char*>(tag)) != 1) {
    return failed("the value cannot be opened");
  }
  // Decryption fills the buffer before the tag is checked, so its bytes are unverified until this
  // call succeeds and must not be used earlier.
  if (EVP_DecryptFinal_ex(context.get(), bytes(out) + length, &length) != 1) {
    return failed("the value was protected under another key or for another place, or has been changed");
  }
  return out;
}

}  // namespace brivane_platform::linux_backend

/*
 * Builds the texts a browser sign-in sends and checks the device name that goes with them. The
 * verifier goes through SHA-256 and base64url to become the challenge; authorize_url then
 * form-encodes the query's four texts and sets the finished query on the parsed base address. The
 * functions share no state. authorize_url does not look at the device name's length, so
 * check_sign_in_device_name has to be called separately.
 */
#include "core/src/auth/sign_in_request.h"

#include <fmt/format.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include <algorithm>
#include <array>
#include <cstdint>

#include "core/src/encoding/base64.h"
#include "core/src/encoding/utf8.h"
#include "platform/check.h"

namespace brivane_core::auth {

std::string random_token() {
  std::array<std::uint8_t, 32> bytes{};
  BRIVANE_CHECK(RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) == 1,
                "the system's random source gave no bytes");
  return encoding::base64url_encode(bytes);
}

std::string code_challenge(std::string_view verifier) {
  std::array<std::uint8_t, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest.data());
  return encoding::base64url_encode(digest);
}

std::string form_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Char may be signed: without the cast, 0xC3 would be negative and its shift would index
    // outside kHex.
    const auto byte = static_cast<unsigned char>(c);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
        c == '.' || c == '_') {
      out.push_back(c);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      // The high four bits come first: 0xC3 gives 12 and 3, so "%C3".
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xF]);
    }
  }
  return out;
}

std::int64_t now_ms(const runtime::Clock& clock) { return std::max<std::int64_t>(0, clock.unix_ms()); }

std::string sign_in_device_name(std::string_view given, const std::optional<std::string>& computer_name) {
  if (!given.empty()) return std::string(given);
  if (computer_name) return *computer_name;
  return "Linux";
}

Result<void> check_sign_in_device_name(std::string_view name) {
  // UTF-16 units of each character, white space at the ends left out.
  std::size_t units = 0;
  std::size_t pending_space = 0;  // units of white space since the last other character
  bool started = false;
  for (std::size_t at = 0; at < name.size();) {
    const auto decoded = encoding::decode_utf8(name, at);
    at += decoded.length;
    // A code point above 0xFFFF takes a surrogate pair in UTF-16, so an emoji counts as 2.
    const std::size_t width = decoded.code_point > 0xFFFF ? 2 : 1;
    if (encoding::is_unicode_white_space(decoded.code_point)) {
      if (started) pending_space += width;
      continue;
    }
    started = true;
    // White space counts once another character follows it: "a b" comes to 1 + (1 + 1) = 3, while
    // the space after "a " stays in pending_space and is dropped.
    units += pending_space + width;
    pending_space = 0;
  }
  if (units < 1 || units > kSignInDeviceNameLimit) {
    return fail(CoreError::invalid_request(
        fmt::format("a device's name for signing in has 1 to {} characters", kSignInDeviceNameLimit)));
  }
  return {};
}

Result<std::string> authorize_url(std::string_view mothership_url, const AuthorizeQuery& query) {
  const std::string base = fmt::format("{}/authorize", mothership_url);
  auto parsed = boost::urls::parse_absolute_uri(base);
  if (!parsed) {
    return fail(CoreError::invalid_request(fmt::format("the Mothership's address: {}", parsed.error().message())));
  }
  std::string encoded = fmt::format(
      "client_id={}&response_type=code&state={}&code_challenge={}&code_challenge_method=S256&device_name={}",
      form_encode(query.client_id), form_encode(query.state), form_encode(query.challenge),
      form_encode(query.device_name));
  if (query.loopback_port) encoded += fmt::format("&loopback_port={}", *query.loopback_port);
  boost::urls::url url(*parsed);
  // The values are already escaped. set_encoded_query keeps their escapes, where set_query would
  // turn "%2B" into "%252B".
  url.set_encoded_query(encoded);
  return std::string(url.buffer());
}

}  // namespace brivane_core::auth

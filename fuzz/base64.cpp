// Base64 and base64url over any bytes: encoding then decoding gives the bytes back, and a
// text that decodes is the encoding of what it decodes to (one text per byte string).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/src/encoding/base64.h"
#include "fuzz/fuzz_check.h"

namespace encoding = brivane_core::encoding;

namespace {

template <typename Encode, typename Decode>
void check(std::string_view input, Encode encode, Decode decode) {
  auto back = decode(encode(input));
  FUZZ_CHECK(back.has_value() && *back == input);

  auto decoded = decode(input);
  if (decoded) {
    FUZZ_CHECK(encode(std::string_view(*decoded)) == input);
  } else {
    FUZZ_CHECK(decoded.error().offset() <= input.size());
    FUZZ_CHECK(!decoded.error().to_string().empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check(
      input, [](std::string_view bytes) { return encoding::base64_encode(bytes); },
      [](std::string_view text) { return encoding::base64_decode(text); });
  check(
      input, [](std::string_view bytes) { return encoding::base64url_encode(bytes); },
      [](std::string_view text) { return encoding::base64url_decode(text); });
  return 0;
}

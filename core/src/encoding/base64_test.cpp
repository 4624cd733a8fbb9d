/*
 * Checks both base64 variants against fixed pairs of bytes and text, by round trips over a range
 * of lengths, and by texts that the strict decoders must refuse. Refusals are compared through the
 * full error text, so they pin down which check fires first as well as the offset it reports.
 */
#include "core/src/encoding/base64.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace brivane_core::encoding {
namespace {

TEST(Base64, EncodesWithTheStandardAlphabetAndPadding) {
  struct Case {
    std::string bytes;
    std::string standard;
    std::string url;
  };
  const Case cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg"},
      {"fooba", "Zm9vYmE=", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
      {"\xFB\xFF", "+/8=", "-_8"},
      {std::string("\0\0\0", 3), "AAAA", "AAAA"},
  };
  // Each row is tried in both directions with both alphabets. The row "\xFB\xFF" is the one where
  // the symbols themselves differ: its 6-bit values are 62, 63 and 60, giving "+/8" or "-_8".
  for (const auto& c : cases) {
    EXPECT_EQ(base64_encode(c.bytes), c.standard);
    EXPECT_EQ(base64url_encode(c.bytes), c.url);
    EXPECT_EQ(base64_decode(c.standard), c.bytes) << c.standard;
    EXPECT_EQ(base64url_decode(c.url), c.bytes) << c.url;
  }
  const std::vector<std::uint8_t> png_start = {0x89, 'P', 'N', 'G'};
  // The vector of bytes takes the span overload, while the strings above take the string_view one.
  EXPECT_EQ(base64_encode(png_start), "iVBORw==");
  EXPECT_EQ(base64url_encode(png_start), "iVBORw");
}

TEST(Base64, RoundTripsEveryLength) {
  std::string bytes;
  // The text is checked before a byte is added, so each round tests exactly length bytes, from 0
  // to 69, which covers every remainder modulo 3. The cast keeps the low 8 bits: length 7 gives
  // 270, stored as 14.
  for (int length = 0; length < 70; ++length) {
    EXPECT_EQ(base64_decode(base64_encode(bytes)), bytes);
    EXPECT_EQ(base64url_decode(base64url_encode(bytes)), bytes);
    bytes += static_cast<char>(length * 37 + 11);
  }
}

struct Refused {
  std::string text;
  std::string error;
};

// Takes the decoder as a function pointer so that both strictness tests share the loop. A text
// that is accepted by mistake ends this helper at the ASSERT, so the cases after it are not tried,
// but the calling test goes on.
void expect_refused(std::expected<std::string, Base64Error> (*decode)(std::string_view),
                    const std::vector<Refused>& cases) {
  for (const auto& c : cases) {
    auto decoded = decode(c.text);
    ASSERT_FALSE(decoded) << c.text;
    EXPECT_EQ(decoded.error().to_string(), c.error) << c.text;
  }
}

// The order of the decoder's checks shows here: "Zm9vY" fails on its length, but "Zm9vY===" fails
// on its first padding character, because padding after a lone symbol is tested earlier.
TEST(Base64, StandardDecodingIsStrict) {
  expect_refused(base64_decode, {
                                    {"Zm9v!A==", "Invalid symbol 33, offset 4."},
                                    {"Zm9v-_==", "Invalid symbol 45, offset 4."},
                                    {"Zm9v YmFy", "Invalid symbol 32, offset 4."},
                                    {"Zm9=v", "Invalid symbol 61, offset 3."},
                                    {"Zm=v", "Invalid symbol 61, offset 2."},
                                    {"Z===", "Invalid symbol 61, offset 1."},
                                    {"====", "Invalid symbol 61, offset 0."},
                                    {"Zm9vY", "Invalid input length."},
                                    {"Zm9vY===", "Invalid symbol 61, offset 5."},
                                    {"Zg", "Invalid padding"},
                                    {"Zg=", "Invalid padding"},
                                    {"Zg===", "Invalid padding"},
                                    {"Zm9v=", "Invalid symbol 61, offset 4."},
                                    {"Zh==", "Invalid last symbol 104, offset 1."},
                                    {"QQB=", "Invalid last symbol 66, offset 2."},
                                });
}

// Padding in the middle, as in "ab=c", is reported as a misplaced symbol; padding at the end
// passes the symbol scan and is refused by the padding count.
TEST(Base64, UrlDecodingIsStrictAndTakesNoPadding) {
  expect_refused(base64url_decode, {
                                       {"Zm9v+g", "Invalid symbol 43, offset 4."},
                                       {"Zm9v/g", "Invalid symbol 47, offset 4."},
                                       {"ab=c", "Invalid symbol 61, offset 2."},
                                       {"Zm9vYg==", "Invalid padding"},
                                       {"abc=", "Invalid padding"},
                                       {"Zm9vY", "Invalid input length."},
                                       {"QQB", "Invalid last symbol 66, offset 2."},
                                       {"Zm9vYmF", "Invalid last symbol 70, offset 6."},
                                       {"Zh", "Invalid last symbol 104, offset 1."},
                                   });
  // 32 random bytes make 43 symbols, the last one carrying two unused zero bits.
  const std::string token(32, '\xA5');
  const std::string encoded = base64url_encode(token);
  // Ten full groups give 40 symbols and the two bytes left over give 3 more.
  EXPECT_EQ(encoded.size(), 43u);
  EXPECT_EQ(base64url_decode(encoded), token);
  auto error = base64url_decode("Zm9v\xC3\xA9");
  ASSERT_FALSE(error);
  // The first byte above 0x7F is reported, as 0xC3 and not as a negative number.
  EXPECT_EQ(error.error(), Base64Error(Base64Error::Kind::InvalidSymbol, 4, 0xC3));
}

}  // namespace
}  // namespace brivane_core::encoding

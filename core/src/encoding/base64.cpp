/*
 * Turns bytes into base64 text and back with one encoder and one decoder, both driven by a table
 * that fixes the symbols and whether padding is written and required. The public functions only
 * choose the standard or the URL table. Decoding makes two passes: the first finds where the
 * symbols end and checks them, the length and the padding, and the second builds the bytes, so its
 * lookups never meet a byte outside the alphabet.
 */
#include "core/src/encoding/base64.h"

#include <fmt/format.h>

#include <array>

namespace brivane_core::encoding {
namespace {

constexpr char kPad = '=';

// Serves both directions: symbols turns a 6-bit value into its character, values turns a byte back
// into its 6-bit value.
struct Alphabet {
  const char* symbols;
  bool padded;
  std::array<std::int8_t, 256> values;  // -1 for bytes outside the alphabet
};

constexpr Alphabet make_alphabet(const char* symbols, bool padded) {
  Alphabet alphabet{symbols, padded, {}};
  // Zero is the value of 'A', so unused entries need -1 to be told apart from it.
  for (auto& value : alphabet.values) value = -1;
  for (int i = 0; i < 64; ++i) alphabet.values[static_cast<unsigned char>(symbols[i])] = static_cast<std::int8_t>(i);
  return alphabet;
}

constexpr Alphabet kStandard = make_alphabet("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", true);
constexpr Alphabet kUrl = make_alphabet("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", false);

std::string encode(std::string_view bytes, const Alphabet& alphabet) {
  std::string out;
  // Counts whole groups, rounded up: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  // The step through unsigned char keeps a byte such as 0xFB from being sign-extended over the
  // other bits of the group.
  const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])); };
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    out += alphabet.symbols[group >> 18];
    out += alphabet.symbols[(group >> 12) & 63];
    out += alphabet.symbols[(group >> 6) & 63];
    out += alphabet.symbols[group & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 0) return out;
  // The one or two bytes left stand at the top of the group with zeros below. "f" is 0x66, the
  // group is 0x660000, and its first two 6-bit values are 25 and 32, "Zg".
  const std::uint32_t group = byte(i) << 16 | (rest == 2 ? byte(i + 1) << 8 : 0);
  out += alphabet.symbols[group >> 18];
  out += alphabet.symbols[(group >> 12) & 63];
  if (rest == 2) out += alphabet.symbols[(group >> 6) & 63];
  if (alphabet.padded) out.append(3 - rest, kPad);
  return out;
}

std::expected<std::string, Base64Error> decode(std::string_view text, const Alphabet& alphabet) {
  using Kind = Base64Error::Kind;
  const auto symbol_at = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };

  // The symbols run up to the first padding character; only padding may follow it.
  std::size_t length = text.size();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::uint8_t c = symbol_at(i);
    if (c == kPad) {
      // length equals text.size() until the first padding character is met, so it doubles as the
      // mark for "no padding yet".
      if (length == text.size()) length = i;
      continue;
    }
    // The error points at the padding, not at the symbol behind it: "Zm9=v" reports symbol 61 at
    // offset 3.
    if (length != text.size()) return std::unexpected(Base64Error(Kind::InvalidSymbol, length, kPad));
    if (alphabet.values[c] < 0) return std::unexpected(Base64Error(Kind::InvalidSymbol, i, c));
  }
  const std::size_t padding = text.size() - length;
  // Padding can only stand after the second or third symbol of a group.
  if (padding > 0 && length % 4 < 2) return std::unexpected(Base64Error(Kind::InvalidSymbol, length, kPad));
  // A lone symbol carries 6 bits, too few for a byte.
  if (length % 4 == 1) return std::unexpected(Base64Error(Kind::InvalidLength, 0, 0));
  // Two leftover symbols want two padding characters, three want one, and the outer % 4 turns the
  // 4 of a full group into 0.
  const std::size_t wanted = alphabet.padded ? (4 - length % 4) % 4 : 0;
  if (padding != wanted) return std::unexpected(Base64Error(Kind::InvalidPadding, 0, 0));

  std::string out;
  out.reserve(length / 4 * 3 + 2);
  const auto value = [&](std::size_t i) { return static_cast<std::uint32_t>(alphabet.values[symbol_at(i)]); };
  std::size_t i = 0;
  for (; i + 4 <= length; i += 4) {
    const std::uint32_t group = value(i) << 18 | value(i + 1) << 12 | value(i + 2) << 6 | value(i + 3);
    // A group holds 24 bits, so the top byte needs no mask.
    out += static_cast<char>(group >> 16);
    out += static_cast<char>((group >> 8) & 0xFF);
    out += static_cast<char>(group & 0xFF);
  }
  const std::size_t rest = length - i;
  if (rest == 0) return out;
  // Two symbols give one byte and leave 4 bits, three give two bytes and leave 2 bits;
  // those bits must be zero for the text to be the encoding of its bytes.
  const std::uint32_t last = value(length - 1);
  const std::uint32_t unused_mask = rest == 2 ? 0xF : 0x3;
  // In "Zh" the last symbol has the value 33, binary 100001; the mask 0xF leaves 1, so the text is
  // refused.
  if (last & unused_mask) {
    return std::unexpected(Base64Error(Kind::InvalidLastSymbol, length - 1, symbol_at(length - 1)));
  }
  const std::uint32_t group = value(i) << 18 | value(i + 1) << 12 | (rest == 3 ? value(i + 2) << 6 : 0);
  out += static_cast<char>(group >> 16);
  if (rest == 3) out += static_cast<char>((group >> 8) & 0xFF);
  return out;
}

std::string_view as_chars(std::span<const std::uint8_t> bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

std::string Base64Error::to_string() const {
  switch (kind_) {
    case Kind::InvalidSymbol: return fmt::format("Invalid symbol {}, offset {}.", symbol_, offset_);
    case Kind::InvalidLength: return "Invalid input length.";
    case Kind::InvalidLastSymbol: return fmt::format("Invalid last symbol {}, offset {}.", symbol_, offset_);
    case Kind::InvalidPadding: break;
  }
  // InvalidPadding breaks out of the switch to reach this line, which also gives every path a
  // return value.
  return "Invalid padding";
}

std::string base64_encode(std::span<const std::uint8_t> bytes) { return encode(as_chars(bytes), kStandard); }
std::string base64_encode(std::string_view bytes) { return encode(bytes, kStandard); }
std::expected<std::string, Base64Error> base64_decode(std::string_view text) { return decode(text, kStandard); }

std::string base64url_encode(std::span<const std::uint8_t> bytes) { return encode(as_chars(bytes), kUrl); }
std::string base64url_encode(std::string_view bytes) { return encode(bytes, kUrl); }
std::expected<std::string, Base64Error> base64url_decode(std::string_view text) { return decode(text, kUrl); }

}  // namespace brivane_core::encoding

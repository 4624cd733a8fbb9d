// UTF-8, one character at a time: the one decoder and encoder that the JSON reader, the
// UTF-16 conversions and every text check of the system share.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brivane_platform {

struct Utf8Char {
  char32_t code_point;  // U+FFFD for a byte that starts no well-formed sequence
  std::size_t length;   // bytes taken: the sequence, or the one byte that is not well formed
  bool valid;
};

// The character that starts at `at` (which must lie inside the text). Overlong forms,
// surrogates and values above U+10FFFF are not well formed. Inline: the readers call it
// for every character outside ASCII.
inline Utf8Char decode_utf8(std::string_view text, std::size_t at) {
  constexpr Utf8Char kInvalid{U'\uFFFD', 1, false};
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {lead, 1, true};

  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return kInvalid;
  }
  if (at + length > text.size()) return kInvalid;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(at + i);
    if ((next & 0xC0) != 0x80) return kInvalid;
    value = (value << 6) | (next & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return kInvalid;
  return {value, length, true};
}

// Appends the UTF-8 form of a Unicode scalar value (not a surrogate, at most U+10FFFF).
void append_utf8(std::string& out, char32_t code_point);

}  // namespace brivane_platform

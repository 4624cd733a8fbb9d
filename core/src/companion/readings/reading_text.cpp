#include "core/src/companion/readings/reading_text.h"

#include <cstdint>

namespace brivane_core::companion::readings {
namespace {

struct Decoded {
  char32_t c;
  std::size_t length;  // bytes
};

// One character at the start of `text`; a malformed byte decodes as U+FFFD of length 1.
Decoded decode_one(std::string_view text) {
  const auto lead = static_cast<std::uint8_t>(text[0]);
  std::size_t length = 0;
  char32_t c = 0;
  if (lead < 0x80) return {lead, 1};
  constexpr Decoded kMalformed{0xFFFD, 1};
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    c = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    c = lead & 0x07;
  } else {
    return kMalformed;
  }
  if (text.size() < length) return kMalformed;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<std::uint8_t>(text[i]);
    if ((next & 0xC0) != 0x80) return kMalformed;
    c = (c << 6) | (next & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not well-formed.
  const bool overlong = (length == 3 && c < 0x800) || (length == 4 && c < 0x10000);
  if (overlong || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return kMalformed;
  return {c, length};
}

}  // namespace

std::string truncate_utf16(std::string_view text) {
  std::size_t units = 0;
  std::size_t end = 0;
  while (end < text.size()) {
    const Decoded next = decode_one(text.substr(end));
    const std::size_t width = next.c > 0xFFFF ? 2 : 1;
    if (units + width > kTextLimitUnits) break;
    units += width;
    end += next.length;
  }
  return std::string(text.substr(0, end));
}

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim_white_space(std::string_view text) {
  // From the front, character by character.
  while (!text.empty()) {
    const Decoded first = decode_one(text);
    if (!is_white_space(first.c)) break;
    text.remove_prefix(first.length);
  }
  // From the back: find where the last character begins, then test it.
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) --start;
    const Decoded last = decode_one(text.substr(start));
    if (start + last.length != text.size() || !is_white_space(last.c)) break;
    text.remove_suffix(last.length);
  }
  return text;
}

}  // namespace brivane_core::companion::readings

/*
 * Converts in both directions without ever reporting an error: malformed input turns into U+FFFD.
 * Each direction copies the leading ASCII run directly, then goes on one character at a time from
 * the first unit or byte outside it.
 */
#include "platform/utf16.h"

#include <cstdint>

#include "platform/utf8.h"

namespace brivane_platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void append_utf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    // U+1F600 leaves 0xF600 here; its top ten bits, 0x3D, give 0xD83D and its low ten, 0x200, give
    // 0xDE00.
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

bool is_high(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::string utf8_from_utf16(std::u16string_view units) {
  // Most texts (paths, counter instances) are ASCII: that part is copied unit for byte.
  std::size_t ascii = 0;
  while (ascii < units.size() && units[ascii] < 0x80 && units[ascii] != 0) ++ascii;
  std::string out(ascii, '\0');
  for (std::size_t i = 0; i < ascii; ++i) out[i] = static_cast<char>(units[i]);
  if (ascii == units.size() || units[ascii] == 0) return out;
  // Only a starting size: a single unit can need up to three bytes.
  out.reserve(units.size());
  for (std::size_t i = ascii; i < units.size(); ++i) {
    char16_t u = units[i];
    if (u == 0) break;
    if (is_high(u) && i + 1 < units.size() && is_low(units[i + 1])) {
      // The reverse of append_utf16: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      char32_t c = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      append_utf8(out, c);
      ++i;
    } else if (is_high(u) || is_low(u)) {
      append_utf8(out, kReplacement);
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

std::u16string utf16_from_utf8(std::string_view text) {
  // Unlike the other direction, a NUL counts as ordinary ASCII here and does not end the text.
  std::size_t ascii = 0;
  while (ascii < text.size() && static_cast<std::uint8_t>(text[ascii]) < 0x80) ++ascii;
  std::u16string out(ascii, u'\0');
  for (std::size_t i = 0; i < ascii; ++i) out[i] = static_cast<char16_t>(text[i]);
  if (ascii == text.size()) return out;
  // Enough for the whole result, since no sequence yields more units than it has bytes.
  out.reserve(text.size());
  std::size_t i = ascii;
  while (i < text.size()) {
    // A byte outside any well-formed sequence decodes as U+FFFD of length one.
    const Utf8Char decoded = decode_utf8(text, i);
    append_utf16(out, decoded.code_point);
    // The length is at least one even for a malformed byte, so the loop always advances.
    i += decoded.length;
  }
  return out;
}

}  // namespace brivane_platform

/*
 * Trims, measures and checks computer names held as UTF-8. The four public functions rest on one
 * strict decoder that reads a single sequence, and they differ in what they do when it fails:
 * trimming stops, measuring counts one unit, and the well-formed check says no.
 */
#include "core/src/companion/computer_name.h"

#include <optional>

namespace brivane_core::companion {

namespace {

struct Decoded {
  char32_t code_point;
  std::size_t length;
};

// The well-formed UTF-8 sequence at the start of `text`, if any.
std::optional<Decoded> decode(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  // The text must not be empty; the callers' loops see to that.
  const unsigned char first = byte(0);
  if (first < 0x80) return Decoded{first, 1};
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if ((first & 0xE0) == 0xC0) {
    length = 2, value = first & 0x1F, minimum = 0x80;
  } else if ((first & 0xF0) == 0xE0) {
    length = 3, value = first & 0x0F, minimum = 0x800;
  } else if ((first & 0xF8) == 0xF0) {
    length = 4, value = first & 0x07, minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  // Has to come before the loop, which reads up to length bytes.
  if (text.size() < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
    // E3 80 80 starts with 3, becomes 0xC0 after the second byte and 0x3000 after the third.
    value = (value << 6) | (byte(i) & 0x3F);
  }
  // The minimum refuses overlong forms: C0 80 decodes to 0, below 0x80. ED A0 80 gives 0xD800, a
  // surrogate, and is refused too.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return Decoded{value, length};
}

bool is_trimmed(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

}  // namespace

std::string_view trim_name(std::string_view text) {
  while (!text.empty()) {
    auto first = decode(text);
    if (!first || !is_trimmed(first->code_point)) break;
    text.remove_prefix(first->length);
  }
  while (!text.empty()) {
    // The last sequence starts at the last byte that is not a continuation byte.
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    auto last = decode(text.substr(start));
    // The sequence must end exactly at the end of the text. For "a" plus a stray continuation
    // byte, decoding finds length 1 where 2 bytes remain, so trimming stops.
    if (!last || last->length != text.size() - start || !is_trimmed(last->code_point)) break;
    text.remove_suffix(last->length);
  }
  return text;
}

std::size_t utf16_length(std::string_view text) {
  std::size_t units = 0;
  while (!text.empty()) {
    auto next = decode(text);
    if (!next) {
      ++units;
      text.remove_prefix(1);
      continue;
    }
    units += next->code_point >= 0x10000 ? 2 : 1;
    text.remove_prefix(next->length);
  }
  return units;
}

bool is_well_formed_utf8(std::string_view text) {
  while (!text.empty()) {
    auto next = decode(text);
    if (!next) return false;
    text.remove_prefix(next->length);
  }
  return true;
}

bool is_valid_name(std::string_view text) {
  // Only the trimmed slice is measured; the caller's text keeps its outer spaces.
  const std::size_t units = utf16_length(trim_name(text));
  return units >= 1 && units <= kComputerNameMaxUnits;
}

}  // namespace brivane_core::companion

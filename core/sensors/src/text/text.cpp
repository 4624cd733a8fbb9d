/*
 * Reads unsigned decimals, trims Unicode white space, and checks or repairs UTF-8. Apart from the
 * number parser, the functions move one decoded character at a time and advance by the length the
 * decoder reports. The trimmed results are views into the caller's bytes, so those bytes must
 * outlive them.
 */
#include "core/sensors/src/text/text.h"

#include <limits>

#include "core/src/encoding/utf8.h"

namespace brivane_sensors::text {

namespace encoding = brivane_core::encoding;

std::optional<std::uint32_t> parse_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so the 64-bit value cannot wrap however long the input is:
    // 4294967296 is refused at its last digit, and leading zeros do no harm.
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::string_view trim_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    // Step back to the start of the last character: past its continuation bytes.
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const auto character = encoding::decode_utf8(text.substr(0, end), start);
    // A character that does not end exactly at `end` means stray continuation bytes, and trimming
    // stops there instead of cutting into them.
    if (!character.valid || start + character.length != end ||
        !encoding::is_unicode_white_space(character.code_point)) {
      break;
    }
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) {
  while (!text.empty()) {
    auto c = encoding::decode_utf8(text, 0);
    if (!c.valid || !encoding::is_unicode_white_space(c.code_point)) break;
    text.remove_prefix(c.length);
  }
  return trim_end(text);
}

bool is_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto character = encoding::decode_utf8(text, at);
    if (!character.valid) return false;
    at += character.length;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  for (std::size_t at = 0; at < bytes.size();) {
    const auto character = encoding::decode_utf8(bytes, at);
    if (character.valid) {
      out.append(bytes.substr(at, character.length));
    } else {
      out.append("\xEF\xBF\xBD");
    }
    at += character.length;
  }
  return out;
}

}  // namespace brivane_sensors::text

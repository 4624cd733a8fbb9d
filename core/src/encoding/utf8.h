// Walking UTF-8 text one character at a time.
#pragma once

#include <cstddef>
#include <string_view>

namespace brivane_core::encoding {

struct Utf8Char {
  char32_t code_point;  // U+FFFD for a byte that starts no well-formed sequence
  std::size_t length;   // bytes taken: the sequence, or the one byte that is not well formed
  bool valid;
};

// The character that starts at `at` (which must lie inside the text). Overlong forms,
// surrogates and values above U+10FFFF are not well formed.
Utf8Char decode_utf8(std::string_view text, std::size_t at);

// Unicode white space: the characters with the White_Space property.
bool is_unicode_white_space(char32_t code_point);

}  // namespace brivane_core::encoding

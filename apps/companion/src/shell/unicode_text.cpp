/*
 * Walks UTF-8 text one decoded character at a time, to check it or to trim white space; the trims
 * return views into the caller's text, which must outlive them.
 */
#include "apps/companion/src/shell/unicode_text.h"

#include "core/src/encoding/utf8.h"

namespace brivane_companion {

using brivane_core::encoding::decode_utf8;
using brivane_core::encoding::is_unicode_white_space;

bool is_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto c = decode_utf8(text, at);
    if (!c.valid) return false;
    at += c.length;
  }
  return true;
}

std::string_view trim_white_space_end(std::string_view text) {
  // Walk forward, remembering where the last character that is not white space ended.
  std::size_t keep = 0;
  for (std::size_t at = 0; at < text.size();) {
    const auto c = decode_utf8(text, at);
    at += c.length;
    // An invalid byte counts as text to keep, so only white space after it is cut.
    if (!c.valid || !is_unicode_white_space(c.code_point)) keep = at;
  }
  return text.substr(0, keep);
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    const auto c = decode_utf8(text, start);
    if (!c.valid || !is_unicode_white_space(c.code_point)) break;
    start += c.length;
  }
  // Text of nothing but white space arrives here empty.
  return trim_white_space_end(text.substr(start));
}

}  // namespace brivane_companion

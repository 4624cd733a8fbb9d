/*
 * Walks UTF-8 text one decoded character at a time, so that cutting and trimming only happen at
 * character borders. Both loops advance by the length the decoder reports, so that length must be
 * above zero for them to end.
 */
#include "core/src/companion/readings/reading_text.h"

#include <algorithm>

#include "core/src/encoding/utf8.h"

namespace brivane_core::companion::readings {

std::string truncate_utf16(std::string_view text) {
  std::size_t units = 0;
  std::size_t end = 0;
  while (end < text.size()) {
    const auto next = encoding::decode_utf8(text, end);
    const std::size_t width = next.code_point > 0xFFFF ? 2 : 1;
    // Tested before the character is added, so end still stands in front of the one that does not
    // fit.
    if (units + width > kTextLimitUnits) break;
    units += width;
    end += next.length;
  }
  return std::string(text.substr(0, end));
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = text.size();  // where the first character that is not white space starts
  std::size_t end = 0;              // where the last one ends
  for (std::size_t at = 0; at < text.size();) {
    const auto next = encoding::decode_utf8(text, at);
    if (!next.valid || !encoding::is_unicode_white_space(next.code_point)) {
      begin = std::min(begin, at);
      end = at + next.length;
    }
    at += next.length;
  }
  // With white space only, begin is still text.size() and end 0, which gives an empty view.
  // Otherwise the view points into the caller's text and must not outlive it.
  return begin < end ? text.substr(begin, end - begin) : std::string_view();
}

}  // namespace brivane_core::companion::readings

#include "core/src/companion/readings/reading_text.h"

#include "core/src/encoding/utf8.h"

namespace brivane_core::companion::readings {

std::string truncate_utf16(std::string_view text) {
  std::size_t units = 0;
  std::size_t end = 0;
  while (end < text.size()) {
    const auto next = encoding::decode_utf8(text, end);
    const std::size_t width = next.code_point > 0xFFFF ? 2 : 1;
    if (units + width > kTextLimitUnits) break;
    units += width;
    end += next.length;
  }
  return std::string(text.substr(0, end));
}

}  // namespace brivane_core::companion::readings

/*
 * Escapes a text for a path segment in one pass over its bytes, with a helper deciding which bytes
 * stay as they are.
 */
#include "core/src/net/percent_encode.h"

namespace brivane_core::net {

namespace {

bool copied(unsigned char byte) {
  if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')) return true;
  switch (byte) {
    case '!':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '-':
    case '.':
    case '_':
    case '~': return true;
    default: return false;
  }
}

}  // namespace

std::string percent_encode_segment(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // A plain char may be signed, and a negative value would index outside kHex. Byte 0xC3 gives
    // the digits 12 and 3, so "%C3".
    const auto byte = static_cast<unsigned char>(c);
    if (copied(byte)) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0F]);
    }
  }
  return out;
}

}  // namespace brivane_core::net

// Escaping of outside values that go into one segment of a request path.
#pragma once

#include <string>
#include <string_view>

namespace brivane_core::net {

// Byte by byte: A-Z, a-z, 0-9 and ! ' ( ) * - . _ ~ are copied; every other byte (space, "/",
// "?", "%", "#", each byte of a non-ASCII character) becomes "%" and two upper-case hex digits,
// so the value can never add a segment, a query or a fragment to the path.
std::string percent_encode_segment(std::string_view text);

}  // namespace brivane_core::net

// Texts that readings pass on from other programs (a game's name, a track's title, a
// Codex plan): cut to the length the service keeps, and told apart from texts of white
// space only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brivane_core::companion::readings {

// The most UTF-16 units that a passed-on text may take.
inline constexpr std::size_t kTextLimitUnits = 256;

// The longest prefix of whole characters whose UTF-16 length is at most 256 units; a text
// that fits is returned unchanged. A character above U+FFFF counts 2 units, so it is never
// split; a byte that does not belong to well-formed UTF-8 counts as one unit.
std::string truncate_utf16(std::string_view text);

// The UTF-8 text without the Unicode white space at either end.
std::string_view trim_white_space(std::string_view text);

}  // namespace brivane_core::companion::readings

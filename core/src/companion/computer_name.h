// The computer-name rule: a computer's name is trimmed at both ends of white space, U+FEFF
// and the Unicode space characters, and is valid with 1 to kComputerNameLimit UTF-16 code
// units once trimmed. Registration and renaming apply the same rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace brivane_core::companion {

// The longest accepted computer name, in UTF-16 code units.
inline constexpr std::uint32_t kComputerNameMaxUnits = 64;

// The slice of `text` (UTF-8) without the trimmed characters at either end: U+0009 to
// U+000D, U+0020, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000
// and U+FEFF. U+0085 and U+180E stay.
std::string_view trim_name(std::string_view text);

// The length of `text` in UTF-16 code units (a byte that begins no well-formed sequence
// counts one, as its replacement would).
std::size_t utf16_length(std::string_view text);

// Every byte belongs to a well-formed UTF-8 sequence.
bool is_well_formed_utf8(std::string_view text);

// 1 to kComputerNameMaxUnits UTF-16 units long once trimmed.
bool is_valid_name(std::string_view text);

}  // namespace brivane_core::companion

// Small checks and trims of UTF-8 text that the shell's files and lines need.
#pragma once

#include <string_view>

namespace brivane_companion {

bool is_utf8(std::string_view text);

// The text without the characters of Unicode's White_Space property at its end (or at both
// ends). Text that is not UTF-8 is trimmed up to its first byte that is not.
std::string_view trim_white_space_end(std::string_view text);
std::string_view trim_white_space(std::string_view text);

}  // namespace brivane_companion

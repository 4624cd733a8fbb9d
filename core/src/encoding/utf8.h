// Walking UTF-8 text one character at a time. The decoder itself lives at the bottom of
// the tree (platform/utf8.h), so that the platform's UTF-16 conversions share it.
#pragma once

#include <string_view>

#include "platform/utf8.h"

namespace brivane_core::encoding {

using brivane_platform::append_utf8;
using brivane_platform::decode_utf8;
using brivane_platform::Utf8Char;

// Unicode white space: the characters with the White_Space property.
bool is_unicode_white_space(char32_t code_point);

}  // namespace brivane_core::encoding

// Text in the UTF-16 form that the platform interfaces speak (counter paths and instance
// names, drive roots, registry names), to and from the UTF-8 the rest of the system uses.
#pragma once

#include <string>
#include <string_view>

namespace brivane_platform {

// UTF-16 units up to the first NUL (or the end) as UTF-8; each unpaired surrogate becomes
// U+FFFD.
std::string utf8_from_utf16(std::u16string_view units);

// UTF-8 as UTF-16; each byte that does not belong to a well-formed sequence becomes U+FFFD.
std::u16string utf16_from_utf8(std::string_view text);

}  // namespace brivane_platform

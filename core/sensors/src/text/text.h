// Small text steps that the helper's request lines and PresentMon's output share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brivane_sensors::text {

// An unsigned 32-bit decimal: an optional single "+", then ASCII digits, at most 4294967295.
std::optional<std::uint32_t> parse_u32(std::string_view text);

// Without Unicode white space at the end, or at both ends. `text` must be valid UTF-8.
std::string_view trim_end(std::string_view text);
std::string_view trim(std::string_view text);

bool is_utf8(std::string_view text);
// Invalid sequences each become U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace brivane_sensors::text

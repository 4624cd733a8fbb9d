// Encoding a cover as PNG (libpng, kept inside cover_png.cpp).
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace brivane_core::companion::readings {

// 8-bit RGB pixels (width × height × 3, rows from the top) as a PNG file; the error is
// libpng's text.
std::expected<std::vector<std::uint8_t>, std::string> encode_png_rgb(std::uint32_t width, std::uint32_t height,
                                                                     std::span<const std::uint8_t> rgb);

}  // namespace brivane_core::companion::readings

// The PNG, JPEG, GIF and BMP decoder of covers (stb_image, compiled only in
// cover_image_stb.cpp), with every allocation it makes counted against a limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <utility>

#include "core/src/companion/readings/cover_image.h"

namespace brivane_core::companion::readings {

// (width, height) from the picture's header, without decoding it.
std::expected<std::pair<std::uint32_t, std::uint32_t>, std::string> stb_picture_size(
    std::span<const std::uint8_t> bytes);

// The picture as RGBA; the decoder may hold at most `max_allocation` bytes at once.
std::expected<RgbaImage, std::string> stb_decode_rgba(std::span<const std::uint8_t> bytes, std::size_t max_allocation);

}  // namespace brivane_core::companion::readings

// The decoders behind decode_picture, one per format, each with the library made for that
// format: libpng, libjpeg-turbo, giflib and libwebp; BMP with stb_image's BMP decoder alone.
// Each checks the picture's size against the limits before it allocates its pixels and
// gives the library's reason as its error.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "core/src/companion/readings/cover_image.h"

namespace brivane_core::companion::readings {

// The reason a picture of width × height passes the limits (a side of 0, a side too long,
// or its RGBA pixels alone more than the allocation limit); none when it keeps to them.
std::optional<std::string> passes_limits(std::uint64_t width, std::uint64_t height, const DecodeLimits& limits);

std::expected<RgbaImage, std::string> decode_png(std::span<const std::uint8_t> bytes, const DecodeLimits& limits);
std::expected<RgbaImage, std::string> decode_jpeg(std::span<const std::uint8_t> bytes, const DecodeLimits& limits);
std::expected<RgbaImage, std::string> decode_gif(std::span<const std::uint8_t> bytes, const DecodeLimits& limits);
std::expected<RgbaImage, std::string> decode_webp(std::span<const std::uint8_t> bytes, const DecodeLimits& limits);
std::expected<RgbaImage, std::string> decode_bmp(std::span<const std::uint8_t> bytes, const DecodeLimits& limits);

}  // namespace brivane_core::companion::readings

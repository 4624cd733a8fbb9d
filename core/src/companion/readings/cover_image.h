// Pictures of covers: guessing a picture's format from its first bytes and decoding it
// into 8-bit RGBA within limits, so that a hostile or broken picture can neither make the
// companion allocate without bound nor take it down.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace brivane_core::companion::readings {

// 8-bit RGBA, rows from the top, no padding.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width × height × 4
  friend bool operator==(const RgbaImage&, const RgbaImage&) = default;
};

enum class PictureFormat : std::uint8_t { Png, Jpeg, Gif, Bmp, WebP };

// The format whose signature the bytes begin with; otherwise the reason in words.
std::expected<PictureFormat, std::string> guess_picture_format(std::span<const std::uint8_t> bytes);

struct DecodeLimits {
  std::uint32_t max_width = 4096;
  std::uint32_t max_height = 4096;
  // Everything the decoder holds at once, the decoded picture included.
  std::size_t max_allocation = 134217728;
};

// Decodes the first picture (the first frame of an animation). The error is the codec's
// reason or the limit that the picture passes.
std::expected<RgbaImage, std::string> decode_picture(std::span<const std::uint8_t> bytes, PictureFormat format,
                                                     const DecodeLimits& limits = {});

}  // namespace brivane_core::companion::readings

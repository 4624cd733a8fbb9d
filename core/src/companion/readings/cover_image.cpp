/*
 * Recognises a picture by its leading bytes, hands it to the decoder for that format and judges
 * its size against limits. Guessing and decoding are separate steps: decode_picture goes by the
 * format it is given and does not compare it with the bytes again. Failures are reported as text,
 * and nothing is kept between calls.
 */
#include "core/src/companion/readings/cover_image.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/src/companion/readings/cover_decoders.h"

namespace brivane_core::companion::readings {
namespace {

// The length is checked first so that memcmp stays inside the bytes; input shorter than at +
// signature.size() simply does not match.
bool begins_with(std::span<const std::uint8_t> bytes, std::string_view signature, std::size_t at = 0) {
  if (bytes.size() < at + signature.size()) return false;
  return std::memcmp(bytes.data() + at, signature.data(), signature.size()) == 0;
}

}  // namespace

std::expected<PictureFormat, std::string> guess_picture_format(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return std::unexpected(std::string("there are no bytes"));
  if (begins_with(bytes, "\x89PNG\r\n\x1a\n")) return PictureFormat::Png;
  if (begins_with(bytes, "\xFF\xD8\xFF")) return PictureFormat::Jpeg;
  if (begins_with(bytes, "GIF87a") || begins_with(bytes, "GIF89a")) return PictureFormat::Gif;
  if (begins_with(bytes, "BM")) return PictureFormat::Bmp;
  // RIFF also carries other kinds of file, so the tag at offset 8, after the four-byte chunk size,
  // decides; a match needs at least 12 bytes.
  if (begins_with(bytes, "RIFF") && begins_with(bytes, "WEBP", 8)) return PictureFormat::WebP;
  return std::unexpected(std::string("no picture format known here begins with these bytes"));
}

std::expected<RgbaImage, std::string> decode_picture(std::span<const std::uint8_t> bytes, PictureFormat format,
                                                     const DecodeLimits& limits) {
  switch (format) {
    case PictureFormat::Png: return decode_png(bytes, limits);
    case PictureFormat::Jpeg: return decode_jpeg(bytes, limits);
    case PictureFormat::Gif: return decode_gif(bytes, limits);
    case PictureFormat::Bmp: return decode_bmp(bytes, limits);
    case PictureFormat::WebP: return decode_webp(bytes, limits);
  }
  return std::unexpected(std::string("no decoder knows this format"));
}

// Gives no value when the picture fits and the reason when it does not, so a set result means
// refusal.
std::optional<std::string> passes_limits(std::uint64_t width, std::uint64_t height, const DecodeLimits& limits) {
  if (width == 0 || height == 0) return fmt::format("the picture is {} × {} pixels", width, height);
  if (width > limits.max_width || height > limits.max_height) {
    return fmt::format("the picture is {} × {} pixels, more than {} × {}", width, height, limits.max_width,
                       limits.max_height);
  }
  // Comes after the check of the sides, which bounds the product: with the default limits it is at
  // most 4096 × 4096 × 4 = 67108864.
  if (width * height * 4 > limits.max_allocation) {
    return fmt::format("the picture needs more than {} bytes", limits.max_allocation);
  }
  return std::nullopt;
}

}  // namespace brivane_core::companion::readings

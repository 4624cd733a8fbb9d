#include "core/src/companion/readings/cover_image.h"

#include <fmt/format.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/src/companion/readings/cover_image_stb.h"

namespace brivane_core::companion::readings {
namespace {

bool begins_with(std::span<const std::uint8_t> bytes, std::string_view signature, std::size_t at = 0) {
  if (bytes.size() < at + signature.size()) return false;
  return std::memcmp(bytes.data() + at, signature.data(), signature.size()) == 0;
}

std::optional<std::string> passes_limits(std::uint64_t width, std::uint64_t height, const DecodeLimits& limits) {
  if (width == 0 || height == 0) return fmt::format("the picture is {} × {} pixels", width, height);
  if (width > limits.max_width || height > limits.max_height) {
    return fmt::format("the picture is {} × {} pixels, more than {} × {}", width, height, limits.max_width,
                       limits.max_height);
  }
  if (width * height * 4 > limits.max_allocation) {
    return fmt::format("the picture needs more than {} bytes", limits.max_allocation);
  }
  return std::nullopt;
}

std::expected<RgbaImage, std::string> decode_webp(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK) {
    return std::unexpected(std::string("the WebP header does not read"));
  }
  if (auto passed = passes_limits(static_cast<std::uint32_t>(features.width),
                                  static_cast<std::uint32_t>(features.height), limits)) {
    return std::unexpected(*passed);
  }

  // An animation decodes its first frame.
  std::span<const std::uint8_t> still = bytes;
  std::unique_ptr<WebPDemuxer, decltype(&WebPDemuxDelete)> demuxer(nullptr, &WebPDemuxDelete);
  WebPIterator frame{};
  bool have_frame = false;
  if (features.has_animation) {
    WebPData data{bytes.data(), bytes.size()};
    demuxer.reset(WebPDemux(&data));
    if (!demuxer || !WebPDemuxGetFrame(demuxer.get(), 1, &frame)) {
      return std::unexpected(std::string("the WebP animation has no first frame"));
    }
    have_frame = true;
    still = std::span<const std::uint8_t>(frame.fragment.bytes, frame.fragment.size);
  }

  int width = 0;
  int height = 0;
  std::uint8_t* decoded = WebPDecodeRGBA(still.data(), still.size(), &width, &height);
  if (have_frame) WebPDemuxReleaseIterator(&frame);
  if (decoded == nullptr) return std::unexpected(std::string("the WebP data does not decode"));
  std::unique_ptr<std::uint8_t, decltype(&WebPFree)> owned(decoded, &WebPFree);
  if (auto passed = passes_limits(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), limits)) {
    return std::unexpected(*passed);
  }
  RgbaImage image{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), {}};
  image.pixels.assign(decoded, decoded + static_cast<std::size_t>(width) * height * 4);
  return image;
}

}  // namespace

std::expected<PictureFormat, std::string> guess_picture_format(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return std::unexpected(std::string("there are no bytes"));
  if (begins_with(bytes, "\x89PNG\r\n\x1a\n")) return PictureFormat::Png;
  if (begins_with(bytes, "\xFF\xD8\xFF")) return PictureFormat::Jpeg;
  if (begins_with(bytes, "GIF87a") || begins_with(bytes, "GIF89a")) return PictureFormat::Gif;
  if (begins_with(bytes, "BM")) return PictureFormat::Bmp;
  if (begins_with(bytes, "RIFF") && begins_with(bytes, "WEBP", 8)) return PictureFormat::WebP;
  return std::unexpected(std::string("no picture format known here begins with these bytes"));
}

std::expected<RgbaImage, std::string> decode_picture(std::span<const std::uint8_t> bytes, PictureFormat format,
                                                     const DecodeLimits& limits) {
  if (format == PictureFormat::WebP) return decode_webp(bytes, limits);

  // The header first, so that the limits hold before anything is allocated for pixels.
  auto size = stb_picture_size(bytes);
  if (!size) return std::unexpected(size.error());
  if (auto passed = passes_limits(size->first, size->second, limits)) return std::unexpected(*passed);
  return stb_decode_rgba(bytes, limits.max_allocation);
}

}  // namespace brivane_core::companion::readings

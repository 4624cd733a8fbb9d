// WebP covers through libwebp; an animation gives its first frame.
#include <webp/decode.h>
#include <webp/demux.h>

#include <memory>

#include "core/src/companion/readings/cover_decoders.h"

namespace brivane_core::companion::readings {

// The canvas size is checked from the header before anything is decoded. Then `still` is what gets
// decoded: the whole input, or the first frame's bitstream for an animation. That frame comes back
// at its own size, without its offset on the canvas.
std::expected<RgbaImage, std::string> decode_webp(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK) {
    return std::unexpected(std::string("the WebP header does not read"));
  }
  if (auto passed = passes_limits(static_cast<std::uint32_t>(features.width),
                                  static_cast<std::uint32_t>(features.height), limits)) {
    return std::unexpected(*passed);
  }

  std::span<const std::uint8_t> still = bytes;
  // The demuxer keeps pointers into `bytes` and owns what the iterator refers to, so it must
  // outlive `frame`; here it lasts until the function returns.
  std::unique_ptr<WebPDemuxer, decltype(&WebPDemuxDelete)> demuxer(nullptr, &WebPDemuxDelete);
  WebPIterator frame{};
  bool have_frame = false;
  if (features.has_animation) {
    WebPData data{bytes.data(), bytes.size()};
    demuxer.reset(WebPDemux(&data));
    // Frame numbers start at 1 in libwebp; 0 would ask for the last frame.
    if (!demuxer || !WebPDemuxGetFrame(demuxer.get(), 1, &frame)) {
      return std::unexpected(std::string("the WebP animation has no first frame"));
    }
    have_frame = true;
    still = std::span<const std::uint8_t>(frame.fragment.bytes, frame.fragment.size);
    // The frame is decoded on its own: its own size holds to the limits too.
    WebPBitstreamFeatures frame_features;
    if (WebPGetFeatures(still.data(), still.size(), &frame_features) != VP8_STATUS_OK) {
      WebPDemuxReleaseIterator(&frame);
      return std::unexpected(std::string("the WebP animation's first frame does not read"));
    }
    if (auto passed = passes_limits(static_cast<std::uint32_t>(frame_features.width),
                                    static_cast<std::uint32_t>(frame_features.height), limits)) {
      WebPDemuxReleaseIterator(&frame);
      return std::unexpected(*passed);
    }
  }

  int width = 0;
  int height = 0;
  std::uint8_t* decoded = WebPDecodeRGBA(still.data(), still.size(), &width, &height);
  // Comes before the null check, so the iterator is released whether or not the decode worked.
  if (have_frame) WebPDemuxReleaseIterator(&frame);
  if (decoded == nullptr) return std::unexpected(std::string("the WebP data does not decode"));
  // The buffer belongs to libwebp's allocator, so WebPFree must release it, on the refusal below
  // as well.
  std::unique_ptr<std::uint8_t, decltype(&WebPFree)> owned(decoded, &WebPFree);
  if (auto passed = passes_limits(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), limits)) {
    return std::unexpected(*passed);
  }
  RgbaImage image{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), {}};
  // The rows are packed at width × 4 bytes, so one copy takes them all.
  image.pixels.assign(decoded, decoded + static_cast<std::size_t>(width) * height * 4);
  return image;
}

}  // namespace brivane_core::companion::readings

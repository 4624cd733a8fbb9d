// A cover as any media player may hand it over: the format guess, the decoder of that
// format within the limits, and the making of the artwork.
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/src/companion/readings/cover_art.h"
#include "core/src/companion/readings/cover_image.h"
#include "fuzz/fuzz_check.h"

namespace readings = brivane_core::companion::readings;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  auto format = readings::guess_picture_format(bytes);
  if (!format) return 0;
  // Tighter limits than the reading's own, so that the fuzzer reaches them often.
  const readings::DecodeLimits limits{512, 512, 4 * 1024 * 1024};
  auto picture = readings::decode_picture(bytes, *format, limits);
  if (picture) {
    FUZZ_CHECK(picture->width > 0 && picture->width <= limits.max_width);
    FUZZ_CHECK(picture->height > 0 && picture->height <= limits.max_height);
    FUZZ_CHECK(picture->pixels.size() == static_cast<std::size_t>(picture->width) * picture->height * 4);
  }
  auto artwork = readings::cover_artwork(bytes);
  if (artwork) FUZZ_CHECK(!artwork->empty() && artwork->size() <= (readings::kCoverPngLimit + 2) / 3 * 4);
  return 0;
}

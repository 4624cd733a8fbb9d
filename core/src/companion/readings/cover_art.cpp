/*
 * Takes a cover through guessing, decoding, fitting, laying onto black and PNG encoding, and ends
 * at the first step that fails with an error naming it. artwork_text() comes last and applies the
 * size limit.
 */
#include "core/src/companion/readings/cover_art.h"

#include <fmt/format.h>

#include "core/src/companion/readings/cover_image.h"
#include "core/src/companion/readings/cover_png.h"
#include "core/src/companion/readings/cover_scale.h"
#include "core/src/encoding/base64.h"

namespace brivane_core::companion::readings {

ReadingResult<std::string> cover_artwork(std::span<const std::uint8_t> bytes) {
  auto format = guess_picture_format(bytes);
  if (!format) return std::unexpected(fmt::format("its format is not told: {}", format.error()));
  auto picture = decode_picture(bytes, *format);
  if (!picture) return std::unexpected(fmt::format("it does not decode: {}", picture.error()));
  const RgbaImage fitted = fit_within(*picture, kCoverSide);
  auto png = encode_png_rgb(fitted.width, fitted.height, onto_black(fitted));
  if (!png) return std::unexpected(fmt::format("it does not encode: {}", png.error()));
  return artwork_text(*png);
}

ReadingResult<std::string> artwork_text(std::span<const std::uint8_t> png) {
  // Measures the PNG and not its text, which is a third longer: 16384 bytes pass and become 21848
  // characters.
  if (png.size() > kCoverPngLimit)
    return std::unexpected(fmt::format("{} bytes is more than a cover may be", png.size()));
  return encoding::base64_encode(png);
}

}  // namespace brivane_core::companion::readings

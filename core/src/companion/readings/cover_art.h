// The artwork of what plays: the cover's bytes made into a small PNG picture in Base64,
// at most 64 × 64 pixels and 16384 bytes, so that every reading stays small.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "core/src/companion/readings/reading_result.h"

namespace brivane_core::companion::readings {

inline constexpr std::uint32_t kCoverSide = 64;
inline constexpr std::size_t kCoverPngLimit = 16384;

// Guesses the format, decodes within limits (4096 pixels a side, 128 MiB), fits the
// picture into 64 × 64 with a box average, lays it onto black and encodes it as RGB PNG.
// The artwork is that PNG in standard Base64 with padding; the error says which step
// failed ("its format is not told: {}", "it does not decode: {}", "it does not encode:
// {}", "{} bytes is more than a cover may be").
ReadingResult<std::string> cover_artwork(std::span<const std::uint8_t> bytes);

// The PNG's Base64, or the error of a PNG longer than a cover may be.
ReadingResult<std::string> artwork_text(std::span<const std::uint8_t> png);

}  // namespace brivane_core::companion::readings

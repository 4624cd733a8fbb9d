// Shrinking (or enlarging) a cover to fit a square with its aspect ratio kept, and laying
// it onto black.
#pragma once

#include <cstdint>
#include <utility>

#include "core/src/companion/readings/cover_image.h"

namespace brivane_core::companion::readings {

// The sides of a picture of width × height fitted into box × box: the factor is the smaller
// of box / width and box / height; each side is rounded to the nearest whole number, at
// least 1.
std::pair<std::uint32_t, std::uint32_t> fitted_size(std::uint32_t width, std::uint32_t height, std::uint32_t box);

// The picture at the fitted size; each target pixel is the average of the source area it
// covers, weighted by how much of each source pixel lies inside it.
RgbaImage fit_within(const RgbaImage& image, std::uint32_t box);

// 8-bit RGB of the picture laid onto black: each channel × alpha / 255.
std::vector<std::uint8_t> onto_black(const RgbaImage& image);

}  // namespace brivane_core::companion::readings

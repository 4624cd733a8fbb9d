#include "core/src/companion/readings/cover_scale.h"

#include <algorithm>
#include <cmath>

#include "platform/check.h"

namespace brivane_core::companion::readings {
namespace {

// One source pixel's share in one target pixel.
struct Share {
  std::uint32_t source;
  double weight;
};

// For each of `to` target pixels along one axis of `from` source pixels: the source pixels
// its span covers, each weighted by the part of it inside the span, the weights summing to 1.
std::vector<std::vector<Share>> shares(std::uint32_t from, std::uint32_t to) {
  std::vector<std::vector<Share>> out(to);
  const double scale = static_cast<double>(from) / to;
  for (std::uint32_t t = 0; t < to; ++t) {
    const double begin = t * scale;
    const double end = (t + 1) * scale;
    const auto first = static_cast<std::uint32_t>(std::floor(begin));
    const auto last = std::min(from, static_cast<std::uint32_t>(std::ceil(end)));
    for (std::uint32_t s = first; s < last; ++s) {
      const double inside = std::min<double>(end, s + 1) - std::max<double>(begin, s);
      if (inside > 0) out[t].push_back({s, inside / scale});
    }
  }
  return out;
}

}  // namespace

std::pair<std::uint32_t, std::uint32_t> fitted_size(std::uint32_t width, std::uint32_t height, std::uint32_t box) {
  BRIVANE_CHECK(width > 0 && height > 0 && box > 0, "fitting a picture without pixels");
  // Exact in integers: the longer side becomes `box`, the other box × shorter / longer,
  // rounded half up.
  const auto round_ratio = [](std::uint64_t numerator, std::uint64_t denominator) {
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(1, (2 * numerator + denominator) / (2 * denominator)));
  };
  if (width >= height) return {box, round_ratio(std::uint64_t{height} * box, width)};
  return {round_ratio(std::uint64_t{width} * box, height), box};
}

RgbaImage fit_within(const RgbaImage& image, std::uint32_t box) {
  const auto [width, height] = fitted_size(image.width, image.height, box);
  const auto across = shares(image.width, width);
  const auto down = shares(image.height, height);

  // Across first: every source row to the target width.
  std::vector<double> rows(static_cast<std::size_t>(image.height) * width * 4, 0.0);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const std::uint8_t* source = image.pixels.data() + static_cast<std::size_t>(y) * image.width * 4;
    double* target = rows.data() + static_cast<std::size_t>(y) * width * 4;
    for (std::uint32_t x = 0; x < width; ++x) {
      for (const Share& share : across[x]) {
        for (int c = 0; c < 4; ++c) target[x * 4 + c] += share.weight * source[share.source * 4 + c];
      }
    }
  }

  // Then down.
  RgbaImage out{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      for (int c = 0; c < 4; ++c) {
        double sum = 0;
        for (const Share& share : down[y]) {
          sum += share.weight * rows[(static_cast<std::size_t>(share.source) * width + x) * 4 + c];
        }
        out.pixels[(static_cast<std::size_t>(y) * width + x) * 4 + c] =
            static_cast<std::uint8_t>(std::clamp(std::lround(sum), 0L, 255L));
      }
    }
  }
  return out;
}

std::vector<std::uint8_t> onto_black(const RgbaImage& image) {
  std::vector<std::uint8_t> rgb;
  rgb.reserve(static_cast<std::size_t>(image.width) * image.height * 3);
  for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
    const unsigned alpha = image.pixels[i + 3];
    for (int c = 0; c < 3; ++c) rgb.push_back(static_cast<std::uint8_t>(image.pixels[i + c] * alpha / 255));
  }
  return rgb;
}

}  // namespace brivane_core::companion::readings

/*
 * Tests the way from a cover's bytes to its Base64 artwork, mostly end to end: a picture is
 * encoded here, passed to cover_artwork(), and the result decoded again to look at its pixels.
 * Where exact averages, blending or limits matter, the single steps are called directly with tiny
 * pictures whose results can be worked out by hand.
 */
#include "core/src/companion/readings/cover_art.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <webp/encode.h>

#include <cstring>

#include "core/src/companion/readings/cover_image.h"
#include "core/src/companion/readings/cover_png.h"
#include "core/src/companion/readings/cover_scale.h"
#include "core/src/encoding/base64.h"

namespace brivane_core::companion::readings {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Three bytes a pixel without padding between rows, as encode_png_rgb() takes them.
std::vector<std::uint8_t> solid_rgb(std::uint32_t width, std::uint32_t height, std::uint8_t r, std::uint8_t g,
                                    std::uint8_t b) {
  std::vector<std::uint8_t> rgb;
  for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height; ++i) {
    rgb.insert(rgb.end(), {r, g, b});
  }
  return rgb;
}

std::vector<std::uint8_t> png_of(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgb) {
  auto png = encode_png_rgb(width, height, rgb);
  EXPECT_TRUE(png) << png.error();
  return png.value_or(std::vector<std::uint8_t>{});
}

// Supplies the covers with transparency, which encode_png_rgb() cannot make because it takes no
// alpha.
std::vector<std::uint8_t> lossless_webp(std::uint32_t width, std::uint32_t height,
                                        const std::vector<std::uint8_t>& rgba) {
  std::uint8_t* out = nullptr;
  const std::size_t size = WebPEncodeLosslessRGBA(rgba.data(), static_cast<int>(width), static_cast<int>(height),
                                                  static_cast<int>(width * 4), &out);
  // The encoder allocates the output itself, so the bytes are copied before WebPFree() gives the
  // buffer back.
  std::vector<std::uint8_t> bytes(out, out + size);
  WebPFree(out);
  return bytes;
}

// The artwork's picture back as RGBA, with the PNG's own colour type.
struct Decoded {
  RgbaImage image;
  std::uint8_t colour_type = 0;
};

// Undoes cover_artwork(). The colour type is read from the raw PNG because decode_picture() gives
// RGBA whatever the file held, so the decoded picture could not show whether alpha was written.
Decoded decode_artwork(const std::string& artwork) {
  auto png_text = encoding::base64_decode(artwork);
  EXPECT_TRUE(png_text);
  std::vector<std::uint8_t> png(png_text->begin(), png_text->end());
  Decoded out;
  // The IHDR chunk follows the 8-byte signature and its own 8-byte header; the colour type
  // is its tenth byte.
  EXPECT_GT(png.size(), 26u);
  out.colour_type = png[25];
  auto image = decode_picture(png, PictureFormat::Png);
  EXPECT_TRUE(image) << image.error();
  out.image = image.value_or(RgbaImage{});
  return out;
}

TEST(CoverArtTest, FitsIntoSixtyFourSquareKeepingTheAspectRatio) {
  struct Case {
    std::uint32_t width, height, fitted_width, fitted_height;
  };
  // The longer side becomes 64 and the other follows: 33 × 64 / 100 is 21.12, so 21. A side never
  // falls to zero: 500 × 3 would give a height of 0.38 and gets 1. The 16 × 16 case shows that
  // small covers are enlarged.
  for (const Case& c : {Case{2000, 1000, 64, 32}, Case{16, 16, 64, 64}, Case{1, 500, 1, 64}, Case{500, 3, 64, 1},
                        Case{100, 33, 64, 21}}) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    auto artwork = cover_artwork(png_of(c.width, c.height, solid_rgb(c.width, c.height, 10, 200, 30)));
    ASSERT_TRUE(artwork) << artwork.error();
    const Decoded decoded = decode_artwork(*artwork);
    EXPECT_EQ(decoded.image.width, c.fitted_width);
    EXPECT_EQ(decoded.image.height, c.fitted_height);
    EXPECT_EQ(decoded.colour_type, 2) << "RGB without alpha";
    // A solid picture stays that colour, enlarged or shrunk.
    EXPECT_EQ(std::vector<std::uint8_t>(decoded.image.pixels.begin(), decoded.image.pixels.begin() + 4),
              (std::vector<std::uint8_t>{10, 200, 30, 255}));
  }
}

TEST(CoverArtTest, TransparentCoverBecomesBlackAndHalfTransparentDarkens) {
  std::vector<std::uint8_t> rgba;
  for (int i = 0; i < 8 * 8; ++i) rgba.insert(rgba.end(), {255, 40, 90, 0});
  auto artwork = cover_artwork(lossless_webp(8, 8, rgba));
  ASSERT_TRUE(artwork) << artwork.error();
  const Decoded clear = decode_artwork(*artwork);
  for (std::size_t i = 0; i < clear.image.pixels.size(); i += 4) {
    // The three channels joined by OR are zero only if each of them is. Alpha is left out, as the
    // artwork is opaque.
    ASSERT_EQ(clear.image.pixels[i] | clear.image.pixels[i + 1] | clear.image.pixels[i + 2], 0) << "pixel " << i / 4;
  }

  RgbaImage half{1, 1, {200, 100, 51, 128}};
  // Each channel is scaled by 128 / 255 and cut down: 200 gives 100.4 and so 100, and 51 gives
  // 25.6 and so 25, not 26.
  EXPECT_EQ(onto_black(half), (std::vector<std::uint8_t>{100, 50, 25}));
}

TEST(CoverArtTest, AveragesTheSourceAreaEachTargetPixelCovers) {
  // Three grey pixels into two: each target covers one and a half source pixels.
  RgbaImage row{3, 1, {0, 0, 0, 255, 90, 90, 90, 255, 180, 180, 180, 255}};
  const RgbaImage fitted = fit_within(row, 2);
  ASSERT_EQ(fitted.width, 2u);
  // The height would be 2 / 3 of a pixel and is kept at 1.
  ASSERT_EQ(fitted.height, 1u);
  EXPECT_EQ(fitted.pixels[0], 30);   // (0 × 1 + 90 × 0.5) / 1.5
  EXPECT_EQ(fitted.pixels[4], 150);  // (90 × 0.5 + 180 × 1) / 1.5

  // A 4 × 4 picture, left half black and right half white, into 2 × 2.
  RgbaImage halves{4, 4, {}};
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      const std::uint8_t v = x < 2 ? 0 : 255;
      halves.pixels.insert(halves.pixels.end(), {v, v, v, 255});
    }
  }
  // Each target pixel covers a 2 × 2 block of one colour, so black and white must come out
  // unmixed.
  const RgbaImage small = fit_within(halves, 2);
  EXPECT_EQ(small.pixels,
            (std::vector<std::uint8_t>{0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255}));
}

TEST(CoverArtTest, RefusesWhatIsNoPictureOrPassesTheLimits) {
  const std::vector<std::uint8_t> text = {'h', 'e', 'l', 'l', 'o'};
  auto unknown = cover_artwork(text);
  ASSERT_FALSE(unknown);
  EXPECT_THAT(unknown.error(), StartsWith("its format is not told: "));

  auto empty = cover_artwork({});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "its format is not told: there are no bytes");

  std::vector<std::uint8_t> broken = png_of(4, 4, solid_rgb(4, 4, 1, 2, 3));
  // Forty bytes keep the signature and the whole IHDR chunk, 33 bytes together, so the format is
  // still recognised and it is the decoder that fails.
  broken.resize(40);
  auto cut = cover_artwork(broken);
  ASSERT_FALSE(cut);
  EXPECT_THAT(cut.error(), StartsWith("it does not decode: "));

  // One pixel over the limit of 4096 a side, while the picture as a whole is tiny.
  auto wide = cover_artwork(png_of(4097, 1, solid_rgb(4097, 1, 0, 0, 0)));
  ASSERT_FALSE(wide);
  EXPECT_THAT(wide.error(), StartsWith("it does not decode: "));
  EXPECT_THAT(wide.error(), HasSubstr("4097"));

  // The allocation limit holds inside the decoder, not only for the picture's own size.
  auto tight =
      decode_picture(png_of(64, 64, solid_rgb(64, 64, 5, 5, 5)), PictureFormat::Png, DecodeLimits{4096, 4096, 20000});
  // The pixels alone take 64 × 64 × 4 = 16384 bytes and would fit into 20000; the decoder's own
  // memory is what passes the limit.
  ASSERT_FALSE(tight);
  EXPECT_EQ(tight.error(), "decoding takes more than 20000 bytes");
}

TEST(CoverArtTest, APngLongerThanACoverMayBeIsRefused) {
  // Both sides of the limit are tried. The bytes need not be a PNG, since artwork_text() looks
  // only at their number.
  EXPECT_EQ(artwork_text(std::vector<std::uint8_t>(16385, 0)).error(), "16385 bytes is more than a cover may be");
  auto fits = artwork_text(std::vector<std::uint8_t>(16384, 0xFB));
  ASSERT_TRUE(fits);
  // 16384 bytes are 5461 groups of three and one byte over, so 5462 groups of four characters with
  // the padding.
  EXPECT_EQ(fits->size(), 21848u);
  // Three bytes of 0xFB split into the six-bit values 62, 63, 47 and 59. The first two are the
  // characters in which standard Base64 differs from the URL form.
  EXPECT_EQ(fits->substr(0, 4), "+/v7");
}

}  // namespace
}  // namespace brivane_core::companion::readings

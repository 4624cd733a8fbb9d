/*
 * Builds pictures in memory with the libjpeg, libpng and giflib encoders, a BMP written out by
 * hand and two hex fixtures, then checks the pixels or the error text that come back. The pictures
 * go through `decode`, which guesses the format from the bytes and hands them to the decoder for
 * it, so detection is exercised too. The helpers return values and therefore report with EXPECT
 * rather than ASSERT: a failed setup is recorded, but the test runs on.
 */
#include <gif_lib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "core/src/companion/readings/cover_art.h"
#include "core/src/companion/readings/cover_image.h"

namespace brivane_core::companion::readings {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using Bytes = std::vector<std::uint8_t>;

// Reads a single run of hex digits, since `>>` stops at the first white space: a fixture has to be
// one unbroken line. A file that does not open leaves `hex` empty, which fails the expectation and
// returns no bytes.
Bytes hex_fixture(const std::string& name) {
  std::ifstream file(std::string(BRIVANE_SOURCE_DIR) + "/core/src/companion/readings/testdata/" + name);
  std::string hex;
  file >> hex;
  EXPECT_FALSE(hex.empty()) << name;
  Bytes bytes;
  // The bound `i + 1` keeps to full pairs, so an odd last digit is dropped.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

struct JpegOptions {
  int components = 3;  // 3: RGB, 1: grey
  bool progressive = false;
  int quality = 95;
};

// `samples` holds width × height × components bytes.
Bytes encode_jpeg(int width, int height, const Bytes& samples, JpegOptions options = {}) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  // The standard error manager ends the process on a fatal error, so bad options here stop the
  // test program.
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  // With a null buffer and size 0, jpeg_mem_dest allocates with malloc and grows as needed; the
  // caller frees the result.
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = options.components;
  info.in_color_space = options.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // The defaults depend on `in_color_space`, so that is set first. Quality and progression come
  // after, or the defaults would overwrite them.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, options.quality, TRUE);
  if (options.progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(samples.data() +
                                        static_cast<std::size_t>(info.next_scanline) * width * options.components);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  // `out` and `size` are final only once jpeg_finish_compress has flushed the last data.
  Bytes bytes(out, out + size);
  jpeg_destroy_compress(&info);
  std::free(out);
  return bytes;
}

// The length of `pixel` is the number of channels: solid(3, 2, {90, 128}) gives 12 bytes of grey
// and alpha.
Bytes solid(int width, int height, std::vector<std::uint8_t> pixel) {
  Bytes samples;
  for (int i = 0; i < width * height; ++i) samples.insert(samples.end(), pixel.begin(), pixel.end());
  return samples;
}

// The same seed gives the same bytes on every run. Noise hardly compresses, which keeps the
// encoded files large.
Bytes noise(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  Bytes samples(count);
  for (auto& sample : samples) sample = static_cast<std::uint8_t>(random());
  return samples;
}

// libpng's simplified writer, for every colour type it knows.
Bytes encode_png(int width, int height, png_uint_32 format, const Bytes& samples,
                 const std::vector<std::uint8_t>& colour_map = {}, int colour_count = 0) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = format;
  image.colormap_entries = static_cast<png_uint_32>(colour_count);
  png_alloc_size_t size = 0;
  const void* map = colour_map.empty() ? nullptr : colour_map.data();
  // This macro takes `image` and `size` by name and sets `size` to the bytes needed. The first 0
  // keeps 16-bit samples at 16 bits, and the second means that rows are packed without padding.
  EXPECT_TRUE(png_image_write_get_memory_size(image, size, 0, samples.data(), 0, map));
  Bytes bytes(size);
  EXPECT_TRUE(png_image_write_to_memory(&image, bytes.data(), &size, 0, samples.data(), 0, map));
  bytes.resize(size);
  return bytes;
}

// `indices` stays in top-down order even when `interlaced` is set; encode_gif does the reordering.
// A `transparent` of -1 writes no graphics control block.
struct GifFrame {
  int left = 0, top = 0, width = 0, height = 0;
  bool interlaced = false;
  int transparent = -1;
  std::vector<std::uint8_t> indices;  // width × height, rows from the top
};

// giflib's output callback. `UserData` is the `&out` given to EGifOpen, and returning the full
// length reports that everything was written.
int write_to(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + length);
  return length;
}

// A GIF of one logical screen, a palette of four colours (black, red, green, blue) and the
// given frames.
Bytes encode_gif(int screen_width, int screen_height, const std::vector<GifFrame>& frames) {
  Bytes out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, write_to, &error);
  EXPECT_NE(gif, nullptr);
  GifColorType palette[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  ColorMapObject* colours = GifMakeMapObject(4, palette);
  // Graphics control blocks belong to GIF89a. The version must be chosen before the screen
  // descriptor, because the signature is written with it.
  EGifSetGifVersion(gif, true);
  EXPECT_EQ(EGifPutScreenDesc(gif, screen_width, screen_height, 2, 0, colours), GIF_OK);
  for (const GifFrame& frame : frames) {
    // A graphics control block applies to the image that follows it, so it goes out before the
    // image descriptor.
    if (frame.transparent >= 0) {
      GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, frame.transparent};
      GifByteType extension[4];
      const std::size_t length = EGifGCBToExtension(&control, extension);
      EXPECT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension), GIF_OK);
    }
    EXPECT_EQ(EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height, frame.interlaced, nullptr),
              GIF_OK);
    std::vector<int> rows;
    if (frame.interlaced) {
      // giflib writes lines in the order it is given them, so the four interlace passes are laid
      // out here. For 9 rows the order is 0, 8, 4, 2, 6, 1, 3, 5, 7.
      for (auto [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}}) {
        for (int y = start; y < frame.height; y += step) rows.push_back(y);
      }
    } else {
      for (int y = 0; y < frame.height; ++y) rows.push_back(y);
    }
    for (int y : rows) {
      // Each line is copied because EGifPutLine takes a pointer to data it may change.
      std::vector<GifPixelType> line(frame.indices.begin() + y * frame.width,
                                     frame.indices.begin() + (y + 1) * frame.width);
      EXPECT_EQ(EGifPutLine(gif, line.data(), frame.width), GIF_OK);
    }
  }
  // Closing writes the trailer and frees `gif`, so `out` is complete only after this. The colour
  // map made above is separate and is freed on its own.
  EXPECT_EQ(EGifCloseFile(gif, &error), GIF_OK);
  GifFreeMapObject(colours);
  return out;
}

// There is no range check, so a test compares the size first. At (2, 1) in a picture 3 wide, the
// pixel starts at byte (1 × 3 + 2) × 4 = 20.
std::vector<std::uint8_t> pixel_at(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
  const auto at = image.pixels.begin() + (static_cast<std::size_t>(y) * image.width + x) * 4;
  return {at, at + 4};
}

// An error may come from the format guess or from the decoder; both arrive in the same way.
std::expected<RgbaImage, std::string> decode(const Bytes& bytes, const DecodeLimits& limits = {}) {
  auto format = guess_picture_format(bytes);
  if (!format) return std::unexpected(format.error());
  return decode_picture(bytes, *format, limits);
}

TEST(CoverDecodersTest, HostileJpegsDecodeToAnErrorAfterAPictureThatFilledTheHeap) {
  // A large noisy picture first, so that the heap the decoders get next is full of its
  // leftovers: a decoder that uses memory it never wrote shows it (or crashes) now.
  const int side = 1536;
  auto filler = decode(encode_jpeg(side, side, noise(static_cast<std::size_t>(side) * side * 3, 7)));
  ASSERT_TRUE(filler) << filler.error();
  auto filler_png = decode(encode_png(512, 512, PNG_FORMAT_RGBA, noise(512 * 512 * 4, 8)));
  ASSERT_TRUE(filler_png) << filler_png.error();
  // Dropping both results returns their pixel buffers to the heap before the fixtures are decoded.
  filler = {};
  filler_png = {};

  for (const char* name : {"jpeg_without_huffman_tables.hex", "jpeg_huffman_table_overrun.hex"}) {
    SCOPED_TRACE(name);
    const Bytes bytes = hex_fixture(name);
    ASSERT_EQ(guess_picture_format(bytes), PictureFormat::Jpeg);
    // Each round meets the heap that the one before left behind, so a result that depends on
    // leftovers has more chances to show.
    for (int round = 0; round < 3; ++round) {
      auto decoded = decode(bytes);
      // The message is built only when the expectation fails, that is when `decoded` holds a
      // picture, so reading its width and height is valid there.
      EXPECT_FALSE(decoded) << "a " << bytes.size() << "-byte picture decoded as " << decoded->width << " x "
                            << decoded->height;
    }
    auto artwork = cover_artwork(bytes);
    ASSERT_FALSE(artwork);
    EXPECT_THAT(artwork.error(), StartsWith("it does not decode: "));
  }
  // Both texts are libjpeg's own. The first is a fatal error; the second is a warning that
  // on_message turns into a failure.
  EXPECT_EQ(decode(hex_fixture("jpeg_huffman_table_overrun.hex")).error(), "Bogus marker length");
  EXPECT_EQ(decode(hex_fixture("jpeg_without_huffman_tables.hex")).error(), "Premature end of JPEG file");
}

TEST(CoverDecodersTest, JpegsDecodeInTheirColoursWithinTheLimits) {
  auto rgb = decode(encode_jpeg(24, 16, solid(24, 16, {200, 30, 90})));
  ASSERT_TRUE(rgb) << rgb.error();
  EXPECT_EQ(rgb->width, 24u);
  EXPECT_EQ(rgb->height, 16u);
  const auto pixel = pixel_at(*rgb, 5, 5);
  // JPEG is lossy and goes through YCbCr, so the colours may be off by a few steps; alpha is
  // filled in by the decoder and must be exact.
  EXPECT_NEAR(pixel[0], 200, 3);
  EXPECT_NEAR(pixel[1], 30, 3);
  EXPECT_NEAR(pixel[2], 90, 3);
  EXPECT_EQ(pixel[3], 255);

  auto grey = decode(encode_jpeg(8, 8, solid(8, 8, {77}), {.components = 1}));
  ASSERT_TRUE(grey) << grey.error();
  // Exact, unlike the colours above: a flat block has only its DC coefficient, 8 × (77 - 128) =
  // -408, and the step of 2 at quality 95 divides it evenly.
  EXPECT_THAT(pixel_at(*grey, 3, 3), ::testing::ElementsAre(77, 77, 77, 255));

  const Bytes progressive = encode_jpeg(256, 256, noise(256 * 256 * 3, 3), {.progressive = true});
  ASSERT_TRUE(decode(progressive));
  // A progressive picture holds all its coefficients at once: 256 × 256 × 3 × 2 bytes here,
  // more than this limit leaves beside the picture's own 256 KiB.
  auto tight = decode(progressive, DecodeLimits{4096, 4096, 256 * 256 * 4 + 100000});
  ASSERT_FALSE(tight);
  // The limit is 262144 + 100000 bytes, so the size check passes and libjpeg is left 100000 for
  // 393216 bytes of coefficients. Its memory manager has no temporary files to fall back on and
  // gives this error.
  EXPECT_EQ(tight.error(), "Backing store not supported");

  auto tall = decode(encode_jpeg(2, 4097, solid(2, 4097, {1, 2, 3})));
  ASSERT_FALSE(tall);
  EXPECT_THAT(tall.error(), HasSubstr("4097"));

  Bytes cut = encode_jpeg(64, 64, noise(64 * 64 * 3, 4));
  // Half of a noisy file still holds the whole header, so the failure comes while the pixels are
  // read.
  cut.resize(cut.size() / 2);
  auto truncated = decode(cut);
  ASSERT_FALSE(truncated);
  EXPECT_EQ(truncated.error(), "Premature end of JPEG file");
}

TEST(CoverDecodersTest, PngsOfEveryColourTypeBecomeRgba) {
  // `expected` is the pixel at (2, 1), the last of the 3 × 2 picture, so a wrong row length would
  // show. The unequal sides also reveal a swapped width and height.
  struct Case {
    const char* name;
    png_uint_32 format;
    Bytes samples;
    std::vector<std::uint8_t> expected;
  };
  const Case cases[] = {
      {"grey", PNG_FORMAT_GRAY, solid(3, 2, {90}), {90, 90, 90, 255}},
      {"grey and alpha", PNG_FORMAT_GA, solid(3, 2, {90, 128}), {90, 90, 90, 128}},
      {"RGB", PNG_FORMAT_RGB, solid(3, 2, {1, 2, 3}), {1, 2, 3, 255}},
      {"RGBA", PNG_FORMAT_RGBA, solid(3, 2, {1, 2, 3, 4}), {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = decode(encode_png(3, 2, c.format, c.samples));
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->width, 3u);
    EXPECT_EQ(image->height, 2u);
    EXPECT_EQ(pixel_at(*image, 2, 1), c.expected);
  }

  // 16 bits a channel keep their high byte.
  std::vector<std::uint16_t> deep(3 * 2 * 3, 0xABCD);
  // The linear format takes 16-bit samples in the machine's own byte order, so the memory is
  // passed as it lies: 18 samples, 36 bytes.
  Bytes deep_bytes(reinterpret_cast<const std::uint8_t*>(deep.data()),
                   reinterpret_cast<const std::uint8_t*>(deep.data() + deep.size()));
  auto sixteen = decode(encode_png(3, 2, PNG_FORMAT_RGB | PNG_FORMAT_FLAG_LINEAR, deep_bytes));
  ASSERT_TRUE(sixteen) << sixteen.error();
  EXPECT_EQ(pixel_at(*sixteen, 0, 0)[3], 255);

  // A palette with a transparent entry.
  const std::vector<std::uint8_t> map = {10, 20, 30, 255, 40, 50, 60, 0};
  // The samples are palette indices, and `map` holds four bytes for each of its two entries. Pixel
  // 1 therefore takes its alpha of 0 from the second entry.
  auto palette = decode(encode_png(2, 1, PNG_FORMAT_RGBA | PNG_FORMAT_FLAG_COLORMAP, {0, 1}, map, 2));
  ASSERT_TRUE(palette) << palette.error();
  EXPECT_EQ(pixel_at(*palette, 0, 0), (std::vector<std::uint8_t>{10, 20, 30, 255}));
  EXPECT_EQ(pixel_at(*palette, 1, 0)[3], 0);

  // The limits hold before any pixel is allocated.
  auto wide = decode(encode_png(4097, 1, PNG_FORMAT_GRAY, Bytes(4097, 0)));
  ASSERT_FALSE(wide);
  EXPECT_THAT(wide.error(), HasSubstr("4097"));
}

TEST(CoverDecodersTest, GifsGiveTheirFirstPictureOnTheLogicalScreen) {
  // A 4 × 3 screen with a 2 × 2 picture at (1, 1) whose index 0 is transparent, then a
  // second frame that must not show.
  GifFrame first{1, 1, 2, 2, false, 0, {1, 2, 3, 0}};
  // Twelve indices of 3 would paint the whole screen blue if this frame were drawn.
  GifFrame second{0, 0, 4, 3, false, -1, std::vector<std::uint8_t>(12, 3)};
  auto image = decode(encode_gif(4, 3, {first, second}));
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->width, 4u);
  EXPECT_EQ(image->height, 3u);
  EXPECT_EQ(pixel_at(*image, 0, 0), (std::vector<std::uint8_t>{0, 0, 0, 0})) << "outside the picture";
  // The first frame's indices 1, 2, 3, 0 run from its corner at (1, 1): red, then green to the
  // right, blue below, and the transparent one at (2, 2).
  EXPECT_EQ(pixel_at(*image, 1, 1), (std::vector<std::uint8_t>{255, 0, 0, 255}));
  EXPECT_EQ(pixel_at(*image, 2, 1), (std::vector<std::uint8_t>{0, 255, 0, 255}));
  EXPECT_EQ(pixel_at(*image, 1, 2), (std::vector<std::uint8_t>{0, 0, 255, 255}));
  EXPECT_EQ(pixel_at(*image, 2, 2)[3], 0) << "the transparent index";

  // Interlaced rows come back in their places.
  GifFrame striped{0, 0, 1, 9, true, -1, {0, 1, 2, 3, 0, 1, 2, 3, 0}};
  auto interlaced = decode(encode_gif(1, 9, {striped}));
  ASSERT_TRUE(interlaced) << interlaced.error();
  for (std::uint32_t y = 0; y < 9; ++y) {
    // The red channel of each palette entry: only index 1 has any, so rows 1 and 5 must be red.
    // Rows left in file order would put red at 5 and 7 instead, and row 1 would fail.
    static const std::uint8_t kRed[] = {0, 255, 0, 0};
    EXPECT_EQ(pixel_at(*interlaced, 0, y)[0], kRed[striped.indices[y]]) << "row " << y;
  }

  // The frame is a single pixel, so it is the logical screen's width that breaks the limit.
  auto huge_screen = decode(encode_gif(5000, 10, {GifFrame{0, 0, 1, 1, false, -1, {1}}}));
  ASSERT_FALSE(huge_screen);
  EXPECT_THAT(huge_screen.error(), HasSubstr("5000"));

  Bytes cut = encode_gif(4, 3, {first});
  // Six bytes take away the trailer, the block terminator and the end of the image data.
  cut.resize(cut.size() - 6);
  EXPECT_FALSE(decode(cut));
  // A screen without frames is well formed but has no picture to give.
  EXPECT_FALSE(decode(encode_gif(4, 3, {})));
}

TEST(CoverDecodersTest, BmpsDecodeAndBrokenOnesFail) {
  // A 2 × 1 picture of 24-bit pixels, rows padded to four bytes: blue, then white.
  Bytes bmp = {'B', 'M', 62, 0,   0,    0,    0, 0, 0,    0,    54, 0, 0, 0,  // file header
               40,  0,   0,  0,   2,    0,    0, 0, 1,    0,    0,  0, 1, 0, 24, 0, 0, 0, 0, 0,
               8,   0,   0,  0,   0x13, 0x0B, 0, 0, 0x13, 0x0B, 0,  0, 0, 0, 0,  0, 0, 0, 0, 0,  // info header
               255, 0,   0,  255, 255,  255,  0, 0};
  // BMP stores blue, green, red, so the bytes 255, 0, 0 are blue. The row is 6 bytes plus 2 of
  // padding, which with 54 of headers makes the 62 in the file header.
  auto image = decode(bmp);
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(pixel_at(*image, 0, 0), (std::vector<std::uint8_t>{0, 0, 255, 255}));
  EXPECT_EQ(pixel_at(*image, 1, 0), (std::vector<std::uint8_t>{255, 255, 255, 255}));

  // Twenty bytes end inside the info header, 6 bytes after the 14-byte file header.
  Bytes header_only(bmp.begin(), bmp.begin() + 20);
  EXPECT_FALSE(decode(header_only));
  // Only the width is over: the height and the allocation limit leave ample room. The whole text
  // is compared, so both the picture's size and the limits must appear in it.
  auto narrow = decode(bmp, DecodeLimits{1, 4096, 134217728});
  ASSERT_FALSE(narrow);
  EXPECT_EQ(narrow.error(), "the picture is 2 × 1 pixels, more than 1 × 4096");
}

}  // namespace
}  // namespace brivane_core::companion::readings

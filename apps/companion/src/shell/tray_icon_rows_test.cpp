/*
 * Checks the steps from DPI to icon side and the PNG format check, which is fed headers built in
 * memory instead of image files.
 */
#include "apps/companion/src/shell/tray_icon_rows.h"

#include <gtest/gtest.h>

#include <string>

namespace brivane_companion {
namespace {

TEST(TrayIconRows, SizeByDpi) {
  struct Case {
    int dpi, wanted, row;
  };
  // 240 DPI still fits 40 pixels, but 241 wants 3856 / 96 rounded up, 41, and moves on to 48. The
  // last two cases lie outside the range of sides: 100 wanted gets 48, and 8 wanted gets 16.
  for (const Case& c : {Case{96, 16, 16}, Case{97, 17, 20}, Case{120, 20, 20}, Case{144, 24, 24}, Case{168, 28, 28},
                        Case{192, 32, 32}, Case{216, 36, 36}, Case{240, 40, 40}, Case{241, 41, 48}, Case{288, 48, 48},
                        Case{600, 100, 48}, Case{48, 8, 16}}) {
    EXPECT_EQ(tray_icon_wanted_size(c.dpi), c.wanted) << c.dpi;
    EXPECT_EQ(tray_icon_row_size(tray_icon_wanted_size(c.dpi)), c.row) << c.dpi;
  }
}

// Builds only the 26 bytes the reader needs, with `side` as both width and height, so the result
// is not a complete PNG.
std::string png_header(std::uint32_t side, int depth, int color_type) {
  std::string bytes("\x89PNG\r\n\x1a\n", 8);
  // The explicit length keeps the leading zero bytes, at which a plain C string would end.
  bytes += std::string("\0\0\0\x0d", 4) + "IHDR";
  for (int i = 0; i < 2; ++i) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>(side >> shift & 0xff));
  }
  bytes.push_back(static_cast<char>(depth));
  bytes.push_back(static_cast<char>(color_type));
  return bytes;
}

TEST(TrayIconRows, OnlyEightBitRgbaIsTaken) {
  auto rgba = read_png_format(png_header(20, 8, 6));
  ASSERT_TRUE(rgba);
  EXPECT_EQ(rgba->width, 20u);
  EXPECT_EQ(rgba->height, 20u);
  EXPECT_EQ(tray_png_refusal(*rgba), std::nullopt);
  EXPECT_EQ(tray_png_refusal(*read_png_format(png_header(20, 8, 2))), "the tray icon is RGB 8-bit, not 8-bit RGBA");
  EXPECT_EQ(tray_png_refusal(*read_png_format(png_header(20, 16, 6))), "the tray icon is RGBA 16-bit, not 8-bit RGBA");
  EXPECT_EQ(tray_png_refusal(*read_png_format(png_header(20, 4, 3))), "the tray icon is Indexed 4-bit, not 8-bit RGBA");
  EXPECT_FALSE(read_png_format("GIF89a"));
  // One byte short: the colour type at offset 25 is missing.
  EXPECT_FALSE(read_png_format(png_header(20, 8, 6).substr(0, 25)));
}

}  // namespace
}  // namespace brivane_companion

// Which of the tray icon's built-in images fits the screen, and what a PNG's header says of
// its pixels, so that an image that is not 8-bit RGBA is refused with a clear text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brivane_companion {

// 16 pixels scaled by the DPI and rounded up: ceil(16 × dpi / 96); at least 1.
int tray_icon_wanted_size(int dpi);
// The side of the built-in image for a wanted size: 16, 20, 24, 28, 32, 36, 40 or 48.
int tray_icon_row_size(int wanted);

// What the IHDR chunk of a PNG file says.
struct PngFormat {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int bit_depth = 0;
  int color_type = 0;
};

// None when `bytes` does not start with a PNG signature and an IHDR chunk.
std::optional<PngFormat> read_png_format(std::string_view bytes);

// "Grayscale", "RGB", "Indexed", "GrayscaleAlpha", "RGBA", or "unknown".
std::string_view png_color_type_name(int color_type);

// The failure text for a PNG that is not 8-bit RGBA ("the tray icon is {} {}, not 8-bit
// RGBA"), or none.
std::optional<std::string> tray_png_refusal(const PngFormat& format);

}  // namespace brivane_companion

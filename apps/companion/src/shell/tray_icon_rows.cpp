/*
 * Picks an icon side for a screen's DPI and reads just enough of a PNG header to accept or refuse
 * its pixel format. Sizing goes from DPI to wanted pixels to the nearest listed side that is not
 * smaller, ending at 48 for anything larger. The refusal works on the format read from the header
 * and names the colour type in its text.
 */
#include "apps/companion/src/shell/tray_icon_rows.h"

#include <fmt/format.h>

#include <array>

namespace brivane_companion {

int tray_icon_wanted_size(int dpi) {
  if (dpi <= 0) return 16;
  // The 64-bit product cannot overflow for an int DPI. Adding 95 before dividing by 96 rounds up:
  // 97 gives (1552 + 95) / 96 = 17.
  const std::int64_t scaled = 16LL * dpi;
  return static_cast<int>((scaled + 95) / 96);
}

int tray_icon_row_size(int wanted) {
  for (int side : {16, 20, 24, 28, 32, 36, 40}) {
    if (wanted <= side) return side;
  }
  return 48;
}

namespace {
// The caller must ensure four bytes from `at`. The unsigned cast keeps bytes of 0x80 and above
// from being sign-extended into the higher bits.
std::uint32_t big_endian(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}
}  // namespace

std::optional<PngFormat> read_png_format(std::string_view bytes) {
  static constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
  // signature, chunk length, "IHDR", width, height, depth, colour type
  if (bytes.size() < 26 || bytes.substr(0, 8) != kSignature || bytes.substr(12, 4) != "IHDR") return std::nullopt;
  PngFormat format;
  format.width = big_endian(bytes, 16);
  format.height = big_endian(bytes, 20);
  format.bit_depth = static_cast<unsigned char>(bytes[24]);
  format.color_type = static_cast<unsigned char>(bytes[25]);
  return format;
}

std::string_view png_color_type_name(int color_type) {
  switch (color_type) {
    case 0: return "Grayscale";
    case 2: return "RGB";
    case 3: return "Indexed";
    case 4: return "GrayscaleAlpha";
    case 6: return "RGBA";
    default: return "unknown";
  }
}

std::optional<std::string> tray_png_refusal(const PngFormat& format) {
  if (format.color_type == 6 && format.bit_depth == 8) return std::nullopt;
  return fmt::format("the tray icon is {} {}-bit, not 8-bit RGBA", png_color_type_name(format.color_type),
                     format.bit_depth);
}

}  // namespace brivane_companion

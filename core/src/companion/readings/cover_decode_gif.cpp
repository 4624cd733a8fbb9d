// GIF covers through giflib's record-level reader: the first picture of the file, laid on
// the logical screen (transparent where it does not cover it). Later frames of an animation
// are never read, so an animation of any length costs no more than its first frame.
#include <fmt/format.h>
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "core/src/companion/readings/cover_decoders.h"

namespace brivane_core::companion::readings {
namespace {

// The bytes and the place reached in them. `at` never passes the size, so the subtraction in
// on_read() cannot wrap.
struct GifInput {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
};

// Hands giflib the next bytes. Near the end it gives fewer than asked for, down to zero, and
// giflib takes the short count as a failed read, so a cut file ends in an error.
int on_read(GifFileType* gif, GifByteType* into, int length) {
  auto* input = static_cast<GifInput*>(gif->UserData);
  const std::size_t count =
      std::min<std::size_t>(static_cast<std::size_t>(std::max(length, 0)), input->bytes.size() - input->at);
  std::memcpy(into, input->bytes.data() + input->at, count);
  input->at += count;
  return static_cast<int>(count);
}

struct GifClose {
  void operator()(GifFileType* gif) const {
    // The call wants a place for its error code, but a failed close changes nothing for a picture
    // already decoded.
    int ignored = 0;
    DGifCloseFile(gif, &ignored);
  }
};
using GifFile = std::unique_ptr<GifFileType, GifClose>;

std::string gif_error(int code) {
  const char* text = GifErrorString(code);
  return text != nullptr ? std::string(text) : fmt::format("giflib error {}", code);
}

// For calls that fail once the file is open; giflib then leaves the code in the handle. A failed
// open has no handle and reports through its own argument.
std::unexpected<std::string> failed(const GifFile& gif) { return std::unexpected(gif_error(gif->Error)); }

// The transparent colour of a graphic control extension, or -1.
int transparent_colour(const GifByteType* extension) {
  GraphicsControlBlock control{};
  // The first byte of an extension block is its length, and the data start after it. A block of
  // the wrong length is treated as naming no transparent colour.
  if (extension == nullptr || DGifExtensionToGCB(extension[0], extension + 1, &control) != GIF_OK) return -1;
  return control.TransparentColor;
}

// The rows of the picture in the order the file gives them.
std::vector<int> row_order(int height, bool interlaced) {
  std::vector<int> rows;
  rows.reserve(static_cast<std::size_t>(height));
  if (!interlaced) {
    for (int y = 0; y < height; ++y) rows.push_back(y);
    return rows;
  }
  constexpr int kStart[] = {0, 4, 2, 1};
  constexpr int kStep[] = {8, 8, 4, 2};
  // For a height of 10 the passes give rows 0 8, then 4, then 2 6, then 1 3 5 7 9, so each row
  // comes up exactly once.
  for (int pass = 0; pass < 4; ++pass) {
    for (int y = kStart[pass]; y < height; y += kStep[pass]) rows.push_back(y);
  }
  return rows;
}

}  // namespace

std::expected<RgbaImage, std::string> decode_gif(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
  // Declared before the handle, which keeps a pointer to it, so that it outlives the handle on
  // every return.
  GifInput input{bytes, 0};
  int error = 0;
  GifFile gif(DGifOpen(&input, on_read, &error));
  if (!gif) return std::unexpected(gif_error(error));

  int transparent = -1;
  // Walks the records up to the first picture. Extensions come before the picture they belong to,
  // so the transparent colour has to be picked up on the way.
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &record) != GIF_OK) return failed(gif);
    if (record == TERMINATE_RECORD_TYPE) return std::unexpected(std::string("the GIF holds no picture"));
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* extension = nullptr;
      if (DGifGetExtension(gif.get(), &code, &extension) != GIF_OK) return failed(gif);
      if (code == GRAPHICS_EXT_FUNC_CODE) transparent = transparent_colour(extension);
      // The remaining blocks of the extension must be read through, or the next record would be
      // looked for in the middle of it.
      while (extension != nullptr) {
        if (DGifGetExtensionNext(gif.get(), &extension) != GIF_OK) return failed(gif);
      }
      continue;
    }
    if (record == IMAGE_DESC_RECORD_TYPE) break;
  }

  if (DGifGetImageDesc(gif.get()) != GIF_OK) return failed(gif);
  const GifImageDesc& frame = gif->Image;
  // The picture is checked apart from the screen because its own width sizes the row buffer and
  // its height sets the number of rows, however small the screen is.
  if (auto passed = passes_limits(static_cast<std::uint32_t>(std::max(frame.Width, 0)),
                                  static_cast<std::uint32_t>(std::max(frame.Height, 0)), limits)) {
    return std::unexpected(*passed);
  }
  // A logical screen of no size is taken to be the picture's own.
  const bool has_screen = gif->SWidth > 0 && gif->SHeight > 0;
  const std::uint32_t width = has_screen ? static_cast<std::uint32_t>(gif->SWidth) : frame.Width;
  const std::uint32_t height = has_screen ? static_cast<std::uint32_t>(gif->SHeight) : frame.Height;
  const int left = has_screen ? frame.Left : 0;
  const int top = has_screen ? frame.Top : 0;
  if (auto passed = passes_limits(width, height, limits)) return std::unexpected(*passed);
  // The canvas and one row of the picture.
  if (static_cast<std::uint64_t>(width) * height * 4 + static_cast<std::uint64_t>(frame.Width) >
      limits.max_allocation) {
    return std::unexpected(fmt::format("decoding takes more than {} bytes", limits.max_allocation));
  }
  // The picture's own colour table goes before the one shared by the file.
  const ColorMapObject* colours = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
  if (colours == nullptr || colours->Colors == nullptr) {
    return std::unexpected(std::string("the GIF picture has no colour table"));
  }

  // Starts fully transparent, so whatever the loop below skips stays clear.
  RgbaImage image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4, 0)};
  std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width));
  for (const int y : row_order(frame.Height, frame.Interlace)) {
    // Each row is read even if it falls outside the canvas, since the compressed rows can only be
    // read one after another. A row that fails gives up the whole picture, not just the rest.
    if (DGifGetLine(gif.get(), line.data(), frame.Width) != GIF_OK) return failed(gif);
    const long canvas_y = static_cast<long>(top) + y;
    if (canvas_y < 0 || canvas_y >= static_cast<long>(height)) continue;
    for (int x = 0; x < frame.Width; ++x) {
      const long canvas_x = static_cast<long>(left) + x;
      const int index = line[static_cast<std::size_t>(x)];
      if (canvas_x < 0 || canvas_x >= static_cast<long>(width)) continue;
      // Leaves the pixel clear for the transparent colour and for an index beyond the table.
      // Without a transparent colour the value is -1, which no index equals.
      if (index == transparent || index >= colours->ColorCount) continue;
      const GifColorType& colour = colours->Colors[index];
      // Four bytes a pixel, row by row: on a canvas 10 wide, column 3 of row 2 starts at (2 × 10 +
      // 3) × 4 = 92.
      std::uint8_t* pixel = image.pixels.data() + (static_cast<std::size_t>(canvas_y) * width + canvas_x) * 4;
      pixel[0] = colour.Red;
      pixel[1] = colour.Green;
      pixel[2] = colour.Blue;
      pixel[3] = 0xFF;
    }
  }
  return image;
}

}  // namespace brivane_core::companion::readings

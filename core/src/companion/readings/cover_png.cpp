/*
 * Encodes RGB pixels to PNG in memory through libpng's callbacks. encode_png_rgb owns the libpng
 * structures and an Encoding that collects either the output bytes or the error text; write_png
 * makes the calls that can fail. An error travels from on_error by longjmp back into write_png,
 * which then returns false, and the caller frees the structures on both paths.
 */
#include "core/src/companion/readings/cover_png.h"

#include <png.h>

#include <csetjmp>

#include "platform/check.h"

namespace brivane_core::companion::readings {
namespace {

struct Encoding {
  std::vector<std::uint8_t> out;
  std::string error;
};

void on_error(png_structp png, png_const_charp message) {
  auto* encoding = static_cast<Encoding*>(png_get_error_ptr(png));
  encoding->error = message != nullptr ? message : "libpng gives no reason";
  // libpng does not expect its error handler to return. The jump lands at the setjmp in write_png,
  // so the message has to be stored before it.
  png_longjmp(png, 1);
}

// Given so that warnings are dropped instead of going to libpng's default handler, which prints
// them.
void on_warning(png_structp, png_const_charp) {}

void on_write(png_structp png, png_bytep data, png_size_t length) {
  auto* encoding = static_cast<Encoding*>(png_get_io_ptr(png));
  encoding->out.insert(encoding->out.end(), data, data + length);
}

// Nothing is buffered outside the vector. Passing no flush function would select libpng's default,
// which treats the io pointer as a FILE.
void on_flush(png_structp) {}

// Kept apart from the caller so that no object with a destructor lives in the frame that
// setjmp returns to twice.
bool write_png(png_structp png, png_infop info, std::uint32_t width, std::uint32_t height,
               std::vector<png_bytep>& rows) {
  // Must run before the calls below, which may jump here. A width or height of 0, for instance, is
  // refused by png_set_IHDR and ends as false.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 9);
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> encode_png_rgb(std::uint32_t width, std::uint32_t height,
                                                                     std::span<const std::uint8_t> rgb) {
  // Ensures that every row pointer built below stays inside rgb.
  BRIVANE_CHECK(rgb.size() == static_cast<std::size_t>(width) * height * 3, "RGB pixels of the wrong size");
  Encoding encoding;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &encoding, on_error, on_warning);
  if (png == nullptr) return std::unexpected(std::string("libpng cannot start a picture"));
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return std::unexpected(std::string("libpng cannot start a picture"));
  }
  png_set_write_fn(png, &encoding, on_write, on_flush);

  std::vector<png_bytep> rows(height);
  for (std::uint32_t y = 0; y < height; ++y) {
    // With a width of 100, row 2 starts at byte 600. The cast only satisfies libpng's signature;
    // writing does not change the rows.
    rows[y] = const_cast<png_bytep>(rgb.data() + static_cast<std::size_t>(y) * width * 3);
  }
  const bool written = write_png(png, info, width, height, rows);
  png_destroy_write_struct(&png, &info);
  if (!written) return std::unexpected(encoding.error);
  // A member is not moved implicitly on return, so without std::move the whole file would be
  // copied.
  return std::move(encoding.out);
}

}  // namespace brivane_core::companion::readings

// PNG covers through libpng, every allocation (zlib's included) counted against the limit.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "core/src/companion/readings/cover_allocation.h"
#include "core/src/companion/readings/cover_decoders.h"

namespace brivane_core::companion::readings {
namespace {

// What the callbacks reach; plain data, as it lives across longjmp.
struct PngRead {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
  AllocationBudget* budget = nullptr;
  char error[256] = {};
};

void on_error(png_structp png, png_const_charp message) {
  auto* read = static_cast<PngRead*>(png_get_error_ptr(png));
  std::strncpy(read->error, message != nullptr ? message : "libpng gives no reason", sizeof read->error - 1);
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void on_read(png_structp png, png_bytep data, png_size_t length) {
  auto* read = static_cast<PngRead*>(png_get_io_ptr(png));
  if (length > read->bytes.size() - read->at) png_error(png, "the PNG data ends early");
  std::memcpy(data, read->bytes.data() + read->at, length);
  read->at += length;
}

png_voidp on_malloc(png_structp png, png_alloc_size_t size) {
  return static_cast<PngRead*>(png_get_mem_ptr(png))->budget->allocate(size);
}

void on_free(png_structp png, png_voidp block) { static_cast<PngRead*>(png_get_mem_ptr(png))->budget->release(block); }

struct Header {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
};

// Kept apart from the callers so that no object with a destructor lives in a frame that
// setjmp returns to twice. Each sets the jump again before it calls into libpng.
bool read_header(png_structp png, png_infop info, const DecodeLimits& limits, Header& header) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_chunk_malloc_max(png, limits.max_allocation);
  // Ancillary chunks (text, profiles) are not kept: a cover needs none of them.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
  // Up to the pixels; nothing the size of the picture is allocated yet.
  png_read_info(png, info);
  header.width = png_get_image_width(png, info);
  header.height = png_get_image_height(png, info);
  return true;
}

// Any colour type and depth as 8-bit RGBA.
bool ask_for_rgba(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return true;
}

bool read_rows(png_structp png, png_infop info, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  if (png_get_rowbytes(png, info) != static_cast<png_size_t>(png_get_image_width(png, info)) * 4) {
    png_error(png, "the PNG does not become 8-bit RGBA");
  }
  // What follows the pixels (text chunks, the end chunk) is not read: the picture is whole.
  png_read_image(png, rows);
  return true;
}

}  // namespace

std::expected<RgbaImage, std::string> decode_png(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
  AllocationBudget budget(limits.max_allocation);
  PngRead read{bytes, 0, &budget, {}};
  png_structp png =
      png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &read, on_error, on_warning, &read, on_malloc, on_free);
  if (png == nullptr) return std::unexpected(budget.refused() ? budget.refusal() : "libpng cannot start a picture");
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return std::unexpected(budget.refused() ? budget.refusal() : "libpng cannot start a picture");
  }
  png_set_read_fn(png, &read, on_read);

  const auto failed = [&] {
    png_destroy_read_struct(&png, &info, nullptr);
    return std::unexpected(budget.refused() ? budget.refusal() : std::string(read.error));
  };

  Header header;
  if (!read_header(png, info, limits, header)) return failed();
  if (auto passed = passes_limits(header.width, header.height, limits)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return std::unexpected(*passed);
  }
  if (!ask_for_rgba(png, info)) return failed();
  const std::size_t size = static_cast<std::size_t>(header.width) * header.height * 4;
  if (!budget.hold(size)) return failed();
  RgbaImage image{header.width, header.height, std::vector<std::uint8_t>(size)};
  std::vector<png_bytep> rows(header.height);
  for (png_uint_32 y = 0; y < header.height; ++y) {
    rows[y] = image.pixels.data() + static_cast<std::size_t>(y) * header.width * 4;
  }
  if (!read_rows(png, info, rows.data())) return failed();
  png_destroy_read_struct(&png, &info, nullptr);
  return image;
}

}  // namespace brivane_core::companion::readings

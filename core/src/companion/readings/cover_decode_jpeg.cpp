// JPEG covers through libjpeg-turbo. Its memory manager keeps the whole decode within the
// limit (max_memory_to_use), a progressive picture may have at most kMaxScans scans, and a
// picture whose data ends early fails rather than giving the rest in grey.
#include <fmt/format.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "core/src/companion/readings/cover_decoders.h"

namespace brivane_core::companion::readings {
namespace {

// Each scan of a progressive picture walks the whole picture again: thousands of tiny scans
// would keep a core busy for long. Real pictures have about ten.
constexpr int kMaxScans = 500;

// libjpeg's error manager with the jump back and the reason kept; plain data, as it lives
// across longjmp.
struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char reason[JMSG_LENGTH_MAX];
};

[[noreturn]] void on_error(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  (*info->err->format_message)(info, errors->reason);
  std::longjmp(errors->jump, 1);
}

void on_message(j_common_ptr info, int level) {
  // Warnings about corrupt data are passed over as other decoders do, except the end of the
  // data: what would follow is made up.
  if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) on_error(info);
}

void on_progress(j_common_ptr info) {
  auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
  if (decompress->progressive_mode && decompress->input_scan_number > kMaxScans) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    std::snprintf(errors->reason, sizeof errors->reason, "the JPEG has more than %d scans", kMaxScans);
    std::longjmp(errors->jump, 1);
  }
}

// CMYK as Adobe writes it (inverted) onto RGB.
void cmyk_to_rgba(std::uint8_t* row, JDIMENSION width) {
  for (JDIMENSION x = 0; x < width; ++x) {
    std::uint8_t* pixel = row + static_cast<std::size_t>(x) * 4;
    const unsigned k = pixel[3];
    for (int c = 0; c < 3; ++c) pixel[c] = static_cast<std::uint8_t>(pixel[c] * k / 255);
    pixel[3] = 0xFF;
  }
}

// Kept apart from the caller so that no object with a destructor lives in a frame that
// setjmp returns to twice. Each sets the jump again before it calls into libjpeg.
bool create(jpeg_decompress_struct& info, JpegErrors& errors) {
  if (setjmp(errors.jump)) return false;
  jpeg_create_decompress(&info);
  return true;
}

bool read_header(jpeg_decompress_struct& info, JpegErrors& errors, std::span<const std::uint8_t> bytes) {
  if (setjmp(errors.jump)) return false;
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  return true;
}

bool read_pixels(jpeg_decompress_struct& info, JpegErrors& errors, long memory, std::uint8_t* pixels) {
  if (setjmp(errors.jump)) return false;
  info.mem->max_memory_to_use = memory;
  jpeg_start_decompress(&info);
  if (info.output_components != 4) {
    std::snprintf(errors.reason, sizeof errors.reason, "the JPEG gives %d channels", info.output_components);
    return false;
  }
  const std::size_t stride = static_cast<std::size_t>(info.output_width) * 4;
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = pixels + static_cast<std::size_t>(info.output_scanline) * stride;
    jpeg_read_scanlines(&info, &row, 1);
    if (info.out_color_space == JCS_CMYK) cmyk_to_rgba(row, info.output_width);
  }
  jpeg_finish_decompress(&info);
  return true;
}

}  // namespace

std::expected<RgbaImage, std::string> decode_jpeg(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
  JpegErrors errors{};
  jpeg_decompress_struct info{};
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = on_error;
  errors.manager.emit_message = on_message;
  jpeg_progress_mgr progress{};
  progress.progress_monitor = on_progress;

  if (!create(info, errors)) return std::unexpected(std::string(errors.reason));
  info.progress = &progress;

  const auto failed = [&] {
    jpeg_destroy_decompress(&info);
    return std::unexpected(std::string(errors.reason));
  };
  if (!read_header(info, errors, bytes)) return failed();
  if (auto passed = passes_limits(info.image_width, info.image_height, limits)) {
    jpeg_destroy_decompress(&info);
    return std::unexpected(*passed);
  }
  // Scaling is not asked for, so the output has the picture's own size.
  const std::size_t size = static_cast<std::size_t>(info.image_width) * info.image_height * 4;
  // What the decoder may hold beside the picture itself (at least one byte: 0 means no limit).
  const std::size_t memory = limits.max_allocation > size ? limits.max_allocation - size : 1;
  RgbaImage image{info.image_width, info.image_height, std::vector<std::uint8_t>(size)};
  if (!read_pixels(info, errors, static_cast<long>(memory), image.pixels.data())) return failed();
  jpeg_destroy_decompress(&info);
  return image;
}

}  // namespace brivane_core::companion::readings

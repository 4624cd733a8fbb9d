/*
 * Builds stb_image into this translation unit with its allocations routed through counting
 * functions, and wraps it for reading a picture's size and decoding to RGBA. stb_decode_rgba
 * places an Allowance on its stack and points the thread's pointer at it for the duration of one
 * load; the counting functions find it there, since stb_image passes them no context. Without an
 * allowance they still write the size header but count nothing.
 */
#include "core/src/companion/readings/cover_image_stb.h"

#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace brivane_core::companion::readings {
namespace {

// The decoder's allowance on this thread: what it holds now and what it may hold.
struct Allowance {
  std::size_t held = 0;
  std::size_t limit = 0;
  // Stays set after a refusal, so that stb_decode_rgba can tell the limit from a broken picture.
  bool refused = false;
};
thread_local Allowance* allowance = nullptr;

// Every block carries its size in front, so that frees and reallocations give back what
// they took.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* counted_malloc(std::size_t size) {
  if (allowance != nullptr) {
    // held never exceeds limit here, so the subtraction cannot wrap, as held + size could. With
    // limit 100 and held 60, a request for 40 passes and one for 41 is refused.
    if (size > allowance->limit - allowance->held) {
      allowance->refused = true;
      return nullptr;
    }
    allowance->held += size;
  }
  auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (block == nullptr) {
    if (allowance != nullptr) allowance->held -= size;
    return nullptr;
  }
  std::memcpy(block, &size, sizeof size);
  return block + kHeader;
}

void counted_free(void* pointer) {
  if (pointer == nullptr) return;
  auto* block = static_cast<unsigned char*>(pointer) - kHeader;
  std::size_t size = 0;
  std::memcpy(&size, block, sizeof size);
  // A block may have been allocated while nothing was counted, so the amount given back is capped
  // at held to keep it from wrapping below zero.
  if (allowance != nullptr) allowance->held -= std::min(size, allowance->held);
  std::free(block);
}

void* counted_realloc(void* pointer, std::size_t size) {
  if (pointer == nullptr) return counted_malloc(size);
  auto* block = static_cast<unsigned char*>(pointer) - kHeader;
  std::size_t old_size = 0;
  std::memcpy(&old_size, block, sizeof old_size);
  // Old and new block are both held during the copy: growing 1000 bytes to 2000 needs room for
  // 3000. If the new block is refused, the old one stays valid, as with realloc.
  void* grown = counted_malloc(size);
  if (grown == nullptr) return nullptr;
  std::memcpy(grown, pointer, std::min(old_size, size));
  counted_free(pointer);
  return grown;
}

}  // namespace
}  // namespace brivane_core::companion::readings

// These must be defined before stb_image.h is included, and the functions have internal linkage,
// so the implementation has to be compiled in this file.
#define STBI_MALLOC(size) ::brivane_core::companion::readings::counted_malloc(size)
#define STBI_REALLOC(pointer, size) ::brivane_core::companion::readings::counted_realloc(pointer, size)
#define STBI_FREE(pointer) ::brivane_core::companion::readings::counted_free(pointer)
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
// Its SSE2 paths do not build without optimisation; the pictures are small.
#define STBI_NO_SIMD
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace brivane_core::companion::readings {
namespace {

std::string failure_text() {
  const char* reason = stbi_failure_reason();
  return reason != nullptr ? std::string(reason) : std::string("the decoder gives no reason");
}

// stb_image takes the length as an int; a longer input is cut to its first INT_MAX bytes instead
// of turning negative.
int length_of(std::span<const std::uint8_t> bytes) {
  return bytes.size() > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(bytes.size());
}

}  // namespace

std::expected<std::pair<std::uint32_t, std::uint32_t>, std::string> stb_picture_size(
    std::span<const std::uint8_t> bytes) {
  int width = 0;
  int height = 0;
  int channels = 0;
  if (stbi_info_from_memory(bytes.data(), length_of(bytes), &width, &height, &channels) == 0) {
    return std::unexpected(failure_text());
  }
  return std::pair{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

std::expected<RgbaImage, std::string> stb_decode_rgba(std::span<const std::uint8_t> bytes, std::size_t max_allocation) {
  Allowance mine{0, max_allocation, false};
  allowance = &mine;
  int width = 0;
  int height = 0;
  int channels = 0;
  // The final 4 asks for RGBA whatever the file holds; channels receives the file's own count and
  // is not used.
  stbi_uc* decoded = stbi_load_from_memory(bytes.data(), length_of(bytes), &width, &height, &channels, 4);
  // Cleared before any return, because mine dies with this call and a later allocation on the
  // thread would follow a dangling pointer.
  allowance = nullptr;
  if (decoded == nullptr) {
    // Asked before stb_image's own reason, which would not name the limit.
    if (mine.refused) return std::unexpected(fmt::format("decoding takes more than {} bytes", max_allocation));
    return std::unexpected(failure_text());
  }
  RgbaImage image{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), {}};
  image.pixels.assign(decoded, decoded + static_cast<std::size_t>(width) * height * 4);
  // Blocks allocated while counting carry the same header whether counted or not.
  counted_free(decoded);
  return image;
}

}  // namespace brivane_core::companion::readings

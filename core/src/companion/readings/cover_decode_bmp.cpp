// BMP covers through stb_image's BMP decoder, compiled here alone (no other stb_image
// decoder is built into the program), with every allocation counted and cleared.
#include <climits>
#include <cstring>

#include "core/src/companion/readings/cover_allocation.h"
#include "core/src/companion/readings/cover_decoders.h"

namespace brivane_core::companion::readings {
namespace {

// stb_image's allocation hooks take no context: the budget of the decode running on this
// thread.
thread_local AllocationBudget* budget = nullptr;

void* bmp_malloc(std::size_t size) { return budget != nullptr ? budget->allocate(size) : nullptr; }
// The BMP decoder alone never grows a block, but stb_image wants the hook all the same.
[[maybe_unused]] void* bmp_realloc(void* block, std::size_t size) {
  return budget != nullptr ? budget->reallocate(block, size) : nullptr;
}
void bmp_free(void* block) {
  if (budget != nullptr) budget->release(block);
}

}  // namespace
}  // namespace brivane_core::companion::readings

#define STBI_MALLOC(size) ::brivane_core::companion::readings::bmp_malloc(size)
#define STBI_REALLOC(block, size) ::brivane_core::companion::readings::bmp_realloc(block, size)
#define STBI_FREE(block) ::brivane_core::companion::readings::bmp_free(block)
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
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

int length_of(std::span<const std::uint8_t> bytes) {
  return bytes.size() > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(bytes.size());
}

// Sets the thread's budget for the life of one call into stb_image.
class BudgetScope {
 public:
  explicit BudgetScope(AllocationBudget& mine) { budget = &mine; }
  BudgetScope(const BudgetScope&) = delete;
  BudgetScope& operator=(const BudgetScope&) = delete;
  ~BudgetScope() { budget = nullptr; }
};

}  // namespace

std::expected<RgbaImage, std::string> decode_bmp(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
  AllocationBudget mine(limits.max_allocation);
  BudgetScope scope(mine);

  // The header first, so that the limits hold before anything is allocated for pixels.
  int width = 0;
  int height = 0;
  int channels = 0;
  if (stbi_info_from_memory(bytes.data(), length_of(bytes), &width, &height, &channels) == 0) {
    return std::unexpected(failure_text());
  }
  if (auto passed = passes_limits(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), limits)) {
    return std::unexpected(*passed);
  }

  stbi_uc* decoded = stbi_load_from_memory(bytes.data(), length_of(bytes), &width, &height, &channels, 4);
  if (decoded == nullptr) return std::unexpected(mine.refused() ? mine.refusal() : failure_text());
  RgbaImage image{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), {}};
  image.pixels.assign(decoded, decoded + static_cast<std::size_t>(width) * height * 4);
  stbi_image_free(decoded);
  return image;
}

}  // namespace brivane_core::companion::readings

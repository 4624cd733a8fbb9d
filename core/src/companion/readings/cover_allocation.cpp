/*
 * Counts a decoder's memory against one limit. The size stored in front of each block lets
 * release() subtract what allocate() added, while hold() adds bytes that no block stands for and
 * that are not given back.
 */
#include "core/src/companion/readings/cover_allocation.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace brivane_core::companion::readings {
namespace {

// Every block carries its size in front, so that releases and reallocations give back what
// they took.
constexpr std::size_t kHeader = alignof(std::max_align_t);

std::size_t size_of(void* block) {
  std::size_t size = 0;
  std::memcpy(static_cast<unsigned char*>(block) - kHeader, &size, sizeof size);
  return size;
}

}  // namespace

bool AllocationBudget::hold(std::size_t size) {
  // Subtracting cannot wrap, since held_ never passes limit_, whereas held_ + size could overflow.
  if (size > limit_ - held_) {
    refused_ = true;
    return false;
  }
  held_ += size;
  return true;
}

void* AllocationBudget::allocate(std::size_t size) {
  if (size > limit_ - held_ || size > SIZE_MAX - kHeader) {
    refused_ = true;
    return nullptr;
  }
  auto* block = static_cast<unsigned char*>(std::calloc(1, size + kHeader));
  if (block == nullptr) return nullptr;
  held_ += size;
  std::memcpy(block, &size, sizeof size);
  return block + kHeader;
}

void AllocationBudget::release(void* block) {
  if (block == nullptr) return;
  held_ -= std::min(size_of(block), held_);
  std::free(static_cast<unsigned char*>(block) - kHeader);
}

void* AllocationBudget::reallocate(void* block, std::size_t size) {
  if (block == nullptr) return allocate(size);
  // Old and new block count together during the copy: growing 60 bytes to 80 needs room for 140.
  void* grown = allocate(size);
  if (grown == nullptr) return nullptr;
  std::memcpy(grown, block, std::min(size_of(block), size));
  release(block);
  return grown;
}

std::string AllocationBudget::refusal() const { return fmt::format("decoding takes more than {} bytes", limit_); }

}  // namespace brivane_core::companion::readings

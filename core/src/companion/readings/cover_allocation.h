// What a picture decoder may hold at once: every block it allocates is counted against a
// limit, so that a picture whose header looks small cannot make the decoder take more.
#pragma once

#include <cstddef>
#include <string>

namespace brivane_core::companion::readings {

class AllocationBudget {
 public:
  explicit AllocationBudget(std::size_t limit) : limit_(limit) {}
  AllocationBudget(const AllocationBudget&) = delete;
  AllocationBudget& operator=(const AllocationBudget&) = delete;

  // A block of `size` bytes, all of them zero (a decoder that reads memory it never wrote
  // then sees zeros, not what an earlier picture left behind); null when the block would
  // pass the limit or the system has no memory.
  void* allocate(std::size_t size);
  // Gives back a block of allocate(); null is allowed.
  void release(void* block);
  // A block of `size` bytes holding the old block's bytes (the rest zero); the old block is
  // given back only when the new one was had.
  void* reallocate(void* block, std::size_t size);

  // Counts bytes held outside the budget's own blocks (the decoded picture); false when
  // they do not fit.
  bool hold(std::size_t size);

  bool refused() const { return refused_; }
  // "decoding takes more than {} bytes"
  std::string refusal() const;

 private:
  std::size_t limit_;
  std::size_t held_ = 0;
  bool refused_ = false;
};

}  // namespace brivane_core::companion::readings

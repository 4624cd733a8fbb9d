/*
 * Copies a file through stream buffer iterators, which skip no whitespace, so the bytes arrive
 * unchanged.
 */
#include "platform/testing/file_bytes.h"

#include <fstream>
#include <iterator>

namespace brivane_platform::testing {

std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace brivane_platform::testing

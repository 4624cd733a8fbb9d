// The companion service's messages down the link: any text either reads as a message or
// is refused with the reader's error and its place.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/src/companion/link_messages.h"
#include "fuzz/fuzz_check.h"

namespace companion = brivane_core::companion;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto down = companion::Down::parse(text);
  if (!down) FUZZ_CHECK(!down.error().to_string().empty());
  return 0;
}

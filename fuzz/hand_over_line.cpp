// A later start's hand-over line, as the running instance parses what it read.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "apps/companion/src/shell/hand_over.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view received(reinterpret_cast<const char*>(data), size);
  auto parsed = brivane_companion::parse_hand_over(received);
  if (parsed) {
    // What was taken is sent on as a line again; parsing that line gives the same value
    // unless the text ends in white space, which the reader trims.
    (void)brivane_companion::parse_hand_over(parsed->line());
  }
  return 0;
}

// The time stamps of Codex's log lines: any text gives a time or none, never a fault.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/src/companion/readings/ai/codex_timestamp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)brivane_core::companion::readings::ai::parse_codex_timestamp(text);
  return 0;
}

// The companion link's down messages: any text the service sends is read by Down::parse,
// which must give a demand or an error, never crash or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/src/companion/link_messages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto down = brivane_core::companion::Down::parse(text);
  if (down) {
    // A demand that reads must be whole.
    const auto& demand = std::get<brivane_core::companion::Demand>(down->message);
    for (const auto& entry : demand.readings) (void)entry.id.size();
  } else {
    (void)down.error().to_string();
  }
  return 0;
}

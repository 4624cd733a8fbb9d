// Fuzz target: the links of the app's scheme, as any program may open them.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "core/src/auth/app_link.h"
#include "core/src/auth/loopback_request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brivane_core::auth;
  const std::string_view link(reinterpret_cast<const char*>(data), size);
  const AppLink parsed = parse_app_link(link);
  if (link_kind_text(parsed).empty()) __builtin_trap();
  if (const auto* code = std::get_if<AppLinkSignInCode>(&parsed)) {
    // Only codes and states the callback rule admits come through.
    if (code->state.empty() || code->state.size() > kCallbackValueLimit) __builtin_trap();
    if (code->code.empty() || code->code.size() > kCallbackValueLimit) __builtin_trap();
  }
  return 0;
}

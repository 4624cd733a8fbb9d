// Fuzz target: the loopback listener's reading of a request head, byte by byte as a local
// program may send it, then the parse and the answer of what it read.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/src/auth/loopback_request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brivane_core::auth;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // The first byte picks the size of the reads, as the socket may split them.
  const std::size_t step = size == 0 ? 1 : 1 + static_cast<std::size_t>(data[0]) % kLoopbackReadStep;
  LoopbackHead head;
  LoopbackHead::Step outcome = LoopbackHead::Step::NeedMore;
  for (std::size_t at = 0; at < bytes.size() && outcome == LoopbackHead::Step::NeedMore; at += step) {
    outcome = head.add(bytes.substr(at, step));
  }
  if (outcome == LoopbackHead::Step::Complete && head.text().size() > kLoopbackHeadLimit) __builtin_trap();

  // The parse sees any text, complete head or not.
  const LoopbackRequest request = parse_loopback_request(bytes, "https://127.0.0.1:8443");
  const auto answer = loopback_answer(request, "https://127.0.0.1:8443");
  if (answer.empty()) __builtin_trap();
  return 0;
}

// The driver stand-ins' reading of an execute request: any bytes either fail to read or give
// a name of at most 31 bytes without NUL and whole 64-bit arguments that encode back to the
// same bytes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/pawnio_device.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> request(data, size);
  auto call = brivane_platform::parse_pawnio_call(request);
  if (!call) return 0;
  FUZZ_CHECK(call->function.size() <= 31 && !call->function.empty());
  FUZZ_CHECK(call->function.find('\0') == std::string::npos);
  FUZZ_CHECK(call->arguments.size() * 8 + brivane_platform::kPawnIoNameBytes == size);
  std::vector<std::uint8_t> again(size, 0);
  std::copy(call->function.begin(), call->function.end(), again.begin());
  brivane_platform::write_pawnio_results(call->arguments,
                                         std::span<std::uint8_t>(again).subspan(brivane_platform::kPawnIoNameBytes));
  FUZZ_CHECK(std::equal(again.begin(), again.end(), request.begin()));
  return 0;
}

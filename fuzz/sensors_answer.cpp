// The helper's answers as the companion reads them off the pipe: an answer that reads
// writes back to a text that reads to the same answer.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/src/sensors/answer_json.h"
#include "fuzz/fuzz_check.h"

namespace sensors = brivane_core::sensors;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto answer = sensors::parse_sensors_answer(bytes);
  if (!answer) {
    FUZZ_CHECK(!answer.error().to_string().empty());
    return 0;
  }
  const auto written = sensors::answer_to_json(*answer);
  auto again = sensors::parse_sensors_answer(written);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(sensors::answer_to_json(*again) == written);
  return 0;
}

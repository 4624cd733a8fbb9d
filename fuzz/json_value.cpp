// The JSON reader over any bytes: a text it takes writes back to a text that reads as the
// same value; a text it refuses gets an error with words in it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/src/json/value.h"
#include "core/src/json/writer.h"
#include "fuzz/fuzz_check.h"

namespace json = brivane_core::json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = json::parse_value(text);
  if (!value) {
    FUZZ_CHECK(!value.error().message().empty());
    FUZZ_CHECK(!value.error().to_string().empty());
    return 0;
  }
  const auto written = json::write_compact(*value);
  auto again = json::parse_value(written);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(json::write_compact(*again) == written);
  return 0;
}

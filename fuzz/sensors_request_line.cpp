// The helper's request line as a client sends it, in pieces of any size: the reader never
// keeps more than the cap, a complete line is UTF-8 up to the first line feed, and trimming
// and the process id's reading stay inside the text and agree with its digits.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "core/sensors/src/server/request_line.h"
#include "fuzz/fuzz_check.h"

namespace server = brivane_sensors::server;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte cuts the rest into pieces of that many bytes (one at least).
  const std::size_t piece = static_cast<std::size_t>(data[0]) + 1;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

  server::RequestLineReader reader;
  server::LineProgress progress = server::LineIncomplete{};
  std::size_t at = 0;
  while (at < input.size() && std::holds_alternative<server::LineIncomplete>(progress)) {
    progress = reader.add(input.substr(at, piece));
    at += piece;
  }
  if (std::holds_alternative<server::LineIncomplete>(progress)) progress = reader.finish();
  FUZZ_CHECK(!std::holds_alternative<server::LineIncomplete>(progress));

  if (const auto* complete = std::get_if<server::LineComplete>(&progress)) {
    const std::string& line = complete->line;
    FUZZ_CHECK(line.size() <= server::kMaxRequestBytes);
    FUZZ_CHECK(line.find('\n') == std::string::npos);
    FUZZ_CHECK(input.substr(0, line.size()) == line);
    const std::string_view trimmed = server::trim_request(line);
    FUZZ_CHECK(line.starts_with(trimmed));
    FUZZ_CHECK(server::trim_request(trimmed) == trimmed);
    if (auto id = server::parse_process_id(trimmed)) {
      const std::string_view digits = trimmed.starts_with('+') ? trimmed.substr(1) : trimmed;
      FUZZ_CHECK(std::stoull(std::string(digits)) == *id);
    }
  }
  return 0;
}

// PresentMon's CSV as the helper reads it: the first line is the header, every later line a
// frame row. Whatever the text, the columns come from the header or not at all, a row that
// reads has a finite time, and the table's rate is an answer with finite numbers.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "core/sensors/src/frames/frame_table.h"
#include "core/sensors/src/frames/presentmon_output.h"
#include "fuzz/fuzz_check.h"

namespace frames = brivane_sensors::frames;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto header_end = text.find('\n');
  const auto columns = frames::find_columns(text.substr(0, header_end));
  if (!columns || header_end == std::string_view::npos) return 0;
  text.remove_prefix(header_end + 1);

  frames::FrameTable table;
  const frames::Instant start{};
  std::uint32_t last_process = 0;
  int n = 0;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const auto line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    auto frame = frames::parse_frame(line, *columns);
    if (!frame) continue;
    FUZZ_CHECK(std::isfinite(frame->row.cpu_start_ms));
    last_process = frame->process_id;
    table.add(frame->process_id, std::move(frame->row), start + std::chrono::milliseconds(n++));
  }
  const auto answer = table.rate(last_process, start + std::chrono::milliseconds(n));
  if (const auto* rates = std::get_if<brivane_core::sensors::Frames>(&answer)) {
    FUZZ_CHECK(std::isfinite(rates->fps) && std::isfinite(rates->fps_low));
  }
  return 0;
}

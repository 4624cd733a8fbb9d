// PresentMon's two output streams: the CSV of frames on its standard output (a header, then
// one row per presented frame; only ProcessID, SwapChainAddress and CPUStartTimeInMs are
// read) and the error stream, of which the last bytes are logged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/sensors/src/frames/frame_table.h"
#include "platform/spawned_process.h"

namespace brivane_sensors::frames {

inline constexpr std::size_t kReaderBuffer = 8192;
// A line longer than this is no frame (and a header that long has no columns we know).
inline constexpr std::size_t kMaxLineBytes = 65536;
inline constexpr std::size_t kErrorTailBytes = 2048;

// Where the three columns are, from the header line; none when one is missing.
struct Columns {
  std::size_t process_id;
  std::size_t swap_chain;
  std::size_t cpu_start;
};
std::optional<Columns> find_columns(std::string_view header);

struct ParsedFrame {
  std::uint32_t process_id;
  FrameRow row;
};
// One CSV line (without its line end); none when it does not read as a frame.
std::optional<ParsedFrame> parse_frame(std::string_view line, const Columns& columns);

// Reads the standard output into `table` until it ends; `now` stamps each frame.
void read_presentmon_output(brivane_platform::ReadPipe& output, FrameTable& table, const std::function<Instant()>& now);

// Reads the error stream to its end and logs what its last bytes say.
void read_presentmon_errors(brivane_platform::ReadPipe& errors);

}  // namespace brivane_sensors::frames

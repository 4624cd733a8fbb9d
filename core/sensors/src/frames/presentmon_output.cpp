/*
 * Turns PresentMon's two streams into table rows and log lines. The standard output goes through a
 * line reader; the header fixes where the three columns are, and each later line is parsed with
 * those positions and added to the table, or counted as unread. Both readers block until their
 * pipe ends or reading it fails, so each needs a thread that can wait.
 */
#include "core/sensors/src/frames/presentmon_output.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "core/log-file/src/log.h"
#include "core/sensors/src/frames/frame_counter.h"
#include "core/sensors/src/text/text.h"

namespace brivane_sensors::frames {

using text::is_utf8;
using text::lossy_utf8;

namespace {

// Every comma splits and quotes mean nothing here. An empty line gives one empty field and "a,,b"
// gives three. The fields view the caller's line and must not outlive it.
std::vector<std::string_view> split(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    auto comma = line.find(',');
    fields.push_back(line.substr(0, comma));
    if (comma == std::string_view::npos) return fields;
    line.remove_prefix(comma + 1);
  }
}

// Lines of a pipe, each without its line feed (and a carriage return before it).
class LineReader {
 public:
  // Keeps a reference, so the pipe must outlive the reader.
  explicit LineReader(brivane_platform::ReadPipe& pipe) : pipe_(pipe) {}

  enum class Got { Line, TooLong, End };
  // `line` gathers pieces across reads, while pending_ holds the bytes of the last read from
  // offset_ on, perhaps several lines. After TooLong `line` is empty.
  Got next(std::string& line) {
    line.clear();
    bool too_long = false;
    for (;;) {
      auto feed = pending_.find('\n', offset_);
      if (feed != std::string::npos) {
        if (!too_long) line.append(pending_, offset_, feed - offset_);
        offset_ = feed + 1;
        if (too_long) return Got::TooLong;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return Got::Line;
      }
      if (!too_long) line.append(pending_, offset_);
      // The text is dropped but the loop reads on to the line feed, so memory stays bounded and
      // the next call begins at a fresh line.
      if (line.size() > kMaxLineBytes) {
        too_long = true;
        line.clear();
      }
      pending_.clear();
      offset_ = 0;
      // A failed read is treated like the end of the stream.
      auto got = pipe_.read(buffer_);
      if (!got || *got == 0) {
        // The last line needs no line feed.
        if (too_long) return Got::TooLong;
        if (line.empty()) return Got::End;
        if (line.back() == '\r') line.pop_back();
        // Tells the caller that the line just given was the last, so it need not read the ended
        // pipe again.
        ended_ = true;
        return Got::Line;
      }
      pending_.assign(buffer_.data(), *got);
    }
  }
  bool ended() const { return ended_; }

 private:
  brivane_platform::ReadPipe& pipe_;
  std::array<char, kReaderBuffer> buffer_{};
  std::string pending_;
  std::size_t offset_ = 0;
  bool ended_ = false;
};

}  // namespace

std::optional<Columns> find_columns(std::string_view header) {
  std::optional<std::size_t> process_id;
  std::optional<std::size_t> swap_chain;
  std::optional<std::size_t> cpu_start;
  auto fields = split(header);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // Names must match exactly, case and spaces included; of two columns with the same name the
    // first is taken.
    if (fields[i] == "ProcessID" && !process_id) process_id = i;
    if (fields[i] == "SwapChainAddress" && !swap_chain) swap_chain = i;
    if (fields[i] == "CPUStartTimeInMs" && !cpu_start) cpu_start = i;
  }
  if (!process_id || !swap_chain || !cpu_start) return std::nullopt;
  return Columns{*process_id, *swap_chain, *cpu_start};
}

std::optional<ParsedFrame> parse_frame(std::string_view line, const Columns& columns) {
  auto fields = split(line);
  const std::size_t needed = std::max({columns.process_id, columns.swap_chain, columns.cpu_start});
  // `needed` is an index, so the line must have more fields than that: columns 1, 2 and 4 need
  // five fields. Further fields are ignored.
  if (fields.size() <= needed) return std::nullopt;
  auto process_id = text::parse_u32(fields[columns.process_id]);
  if (!process_id) return std::nullopt;
  const std::string_view time_text = fields[columns.cpu_start];
  double time = 0;
  // The whole field must be used up: "1.5ms" stops at the "m" and is refused. "nan" and "inf" are
  // read without error, hence the separate check for a finite number.
  auto [end, error] = std::from_chars(time_text.data(), time_text.data() + time_text.size(), time);
  if (error != std::errc() || end != time_text.data() + time_text.size() || time_text.empty()) return std::nullopt;
  // A time that is no finite number would poison every rate of its process.
  if (!std::isfinite(time)) return std::nullopt;
  return ParsedFrame{*process_id, FrameRow{std::string(fields[columns.swap_chain]), time}};
}

void read_presentmon_output(brivane_platform::ReadPipe& output, FrameTable& table,
                            const std::function<Instant()>& now) {
  LineReader reader(output);
  std::string line;
  auto got = reader.next(line);
  if (got == LineReader::Got::End) {
    brivane_log::info(kLogTarget, "Sensors: PresentMon ended before it wrote anything");
    return;
  }
  // A header that was too long has already been cleared from `line`, so its warning shows no text.
  auto columns = got == LineReader::Got::Line && is_utf8(line) ? find_columns(line) : std::nullopt;
  if (!columns) {
    brivane_log::warn(kLogTarget, "Sensors: PresentMon's columns are not those read: {}", lossy_utf8(line));
    // Drained, not closed: a closed pipe would end PresentMon at its next row, and it would
    // be started again every 30 s to no use. It runs on until the idle stop.
    std::array<char, kReaderBuffer> discard{};
    for (;;) {
      auto got = output.read(discard);
      if (!got || *got == 0) return;
    }
  }
  std::uint64_t unread = 0;
  for (;;) {
    got = reader.next(line);
    if (got == LineReader::Got::End) break;
    if (got == LineReader::Got::TooLong) {
      ++unread;
      continue;
    }
    // Text that is not UTF-8 ends the reading at once and is not counted as unread; rows added
    // before it stay in the table.
    if (!is_utf8(line)) break;
    auto frame = parse_frame(line, *columns);
    if (!frame) {
      ++unread;
    } else {
      // Stamped when the row is read, which is the moment the table ages its newest time from.
      table.add(frame->process_id, std::move(frame->row), now());
    }
    if (reader.ended()) break;
  }
  brivane_log::info(kLogTarget, "Sensors: PresentMon's output ended; {} lines did not read as frames", unread);
}

void read_presentmon_errors(brivane_platform::ReadPipe& errors) {
  std::string tail;
  std::array<char, kReaderBuffer> buffer{};
  for (;;) {
    auto got = errors.read(buffer);
    if (!got || *got == 0) break;
    tail.append(buffer.data(), *got);
    // Trimmed after each read, so at most the tail and one buffer are held however much PresentMon
    // writes.
    if (tail.size() > kErrorTailBytes) tail.erase(0, tail.size() - kErrorTailBytes);
  }
  // The cut may fall inside a character of several bytes, so the tail is decoded leniently.
  const std::string decoded = lossy_utf8(tail);
  const std::string_view said = text::trim(decoded);
  if (!said.empty()) brivane_log::info(kLogTarget, "Sensors: PresentMon said: {}", said);
}

}  // namespace brivane_sensors::frames

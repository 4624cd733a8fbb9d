// Following one Codex session log: reading the lines that Codex appended since the last read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "core/src/companion/readings/records.h"

namespace brivane_core::companion::readings::ai {

// Lines longer than this (line feed included) are passed over unread: Codex's usage events
// are a few hundred bytes, and a line without limit must not be held or read again.
inline constexpr std::size_t kMaxCodexLineBytes = 1024 * 1024;

// One read of a log takes at most this many bytes; the rest waits for the next read. More
// than one line's limit, so that every read gets at least one line further.
inline constexpr std::size_t kMaxCodexReadBytes = 4 * kMaxCodexLineBytes;
static_assert(kMaxCodexReadBytes > kMaxCodexLineBytes);

// Where the next read of a log starts.
struct CodexLogPosition {
  // The end of the last complete line taken; never past a line that is not complete.
  std::uint64_t offset = 0;
  // The offset lies inside an over-long line that had no line feed yet: what comes before the
  // next line feed is the rest of that line and is passed over.
  bool in_long_line = false;
  friend bool operator==(const CodexLogPosition&, const CodexLogPosition&) = default;
};

// Reads the log's complete lines from `position` on and moves `position` past them; a last
// line without its line feed is left for the next read. A log shorter than the offset (cut
// or written anew) is read from its start. At most kMaxCodexReadBytes are read. Something
// that is no regular file (a FIFO, a device, a folder) is passed over unread, as having no
// event. Gives the last usage event among the lines read, none, or the failure's text; lines
// taken before a failure stay taken.
std::expected<std::optional<AiCodexUsage>, std::string> read_codex_log_tail(const std::filesystem::path& log,
                                                                            CodexLogPosition& position);

}  // namespace brivane_core::companion::readings::ai

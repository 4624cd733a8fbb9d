// The ai.codex.usage reading: the rate limits in the session logs that Codex writes under its
// home folder, followed from one read to the next so that only new lines are read.
//
// Codex's home folder is CODEX_HOME when set and not empty, else ".codex" in the home folder.
// Its "sessions" folder holds the logs exactly three folder levels down (year, month and day
// in practice; the names are not interpreted): files whose extension is "jsonl".
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "core/src/companion/readings/ai/codex_log_tail.h"
#include "core/src/companion/readings/records.h"

namespace brivane_core::companion::readings::ai {

// The Codex reader's memory of one companion session; starts empty.
struct CodexLogState {
  // The latest usage event found.
  std::optional<AiCodexUsage> latest;
  // Where the next read of each log starts.
  std::map<std::filesystem::path, CodexLogPosition> offsets;
  // Whether a first scan has finished.
  bool scanned = false;
  // The last-write time of the newest log at the end of the last read (a file time in the
  // file clock's ticks, compared as a signed number).
  std::int64_t newest_written = 0;
};

// Codex's "sessions" folder; none when there is no home folder.
std::optional<std::filesystem::path> codex_sessions_dir();

// The latest usage event, none when no event was ever found, or the failure's text.
//
// The first read scans the logs newest first and stops at the first that holds an event.
// Later reads look only at the logs written since the newest of the previous read (that one
// included), each from where the last read of it stopped, and take an event unless it is
// older than the one they hold. Blocking file work.
std::expected<std::optional<AiCodexUsage>, std::string> read_codex_usage(CodexLogState& state);

}  // namespace brivane_core::companion::readings::ai

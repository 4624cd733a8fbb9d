/*
 * Finds the session logs, sorts them newest first and reads them through read_codex_log_tail,
 * keeping the latest event in the caller's CodexLogState. Until a scan has succeeded, logs are
 * read from their start up to the first event; after that only logs at least as new as the last
 * recorded write time are read, from their stored positions. The scanned flag, the write time and
 * the clean-up of positions come last, so a failed read leaves them for the next call to repeat.
 */
#include "core/src/companion/readings/ai/codex_usage.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <system_error>
#include <vector>

#include "core/log-file/src/log.h"
#include "core/src/companion/claude_code/claude_code_paths.h"
#include "core/src/companion/readings/ai/ai_log_target.h"
#include "platform/file_io.h"
#include "platform/os_error.h"

namespace brivane_core::companion::readings::ai {
namespace {

namespace fs = std::filesystem;
using brivane_platform::os_error_text;

// A log and its write time in raw file-clock ticks, good for comparing with one another but not
// counted from 1970.
struct CodexLog {
  fs::path path;
  std::int64_t written;
};

// The entries of a folder, each handed to `take`; the listing's error, if any.
template <typename Take>
std::error_code for_each_entry(const fs::path& folder, Take take) {
  // The error_code forms are used throughout so that a file system error comes back as a value and
  // is not thrown. A range-based for would advance with the throwing form.
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return error;
  for (const fs::directory_iterator end; entries != end;) {
    take(*entries);
    // Entries handed over before an error stay with `take`, so the caller has to check the result
    // before using them.
    entries.increment(error);
    if (error) return error;
  }
  return {};
}

// The sub-folders of `folder` (links to folders count); a missing folder has none.
std::expected<std::vector<fs::path>, std::error_code> sub_folders(const fs::path& folder) {
  std::vector<fs::path> found;
  const auto error = for_each_entry(folder, [&](const fs::directory_entry& entry) {
    std::error_code entry_error;
    // An entry whose type cannot be found out is left out and does not fail the listing.
    if (entry.is_directory(entry_error) && !entry_error) found.push_back(entry.path());
  });
  if (error && !brivane_platform::is_not_found(error)) return std::unexpected(error);
  return found;
}

std::expected<std::vector<CodexLog>, std::string> list_logs(const fs::path& sessions) {
  std::vector<fs::path> folders = {sessions};
  // Each round replaces the folders with their sub-folders, so after three rounds the list holds
  // just those three levels below `sessions`. A missing `sessions` folder leaves it empty and
  // gives no logs, not a failure.
  for (int level = 0; level < 3; ++level) {
    std::vector<fs::path> next;
    for (const auto& folder : folders) {
      auto found = sub_folders(folder);
      if (!found)
        return std::unexpected(fmt::format("Codex's logs cannot be listed: {}", os_error_text(found.error())));
      next.insert(next.end(), std::make_move_iterator(found->begin()), std::make_move_iterator(found->end()));
    }
    folders = std::move(next);
  }

  std::vector<CodexLog> logs;
  for (const auto& day : folders) {
    const auto error = for_each_entry(day, [&](const fs::directory_entry& entry) {
      if (entry.path().extension() != ".jsonl") return;
      // An entry that cannot be read as a log (a folder, a FIFO, a link to a device) is
      // passed over like one whose metadata cannot be read.
      std::error_code type_error;
      if (!entry.is_regular_file(type_error) || type_error) return;
      std::error_code time_error;
      const auto written = entry.last_write_time(time_error);
      if (!time_error) logs.push_back({entry.path(), written.time_since_epoch().count()});
    });
    if (error) return std::unexpected(fmt::format("a day of Codex's logs cannot be listed: {}", os_error_text(error)));
  }
  // Both ways of reading rely on newest first: one stops at the first event, the other at the
  // first log that is too old.
  std::stable_sort(logs.begin(), logs.end(), [](const auto& a, const auto& b) { return a.written > b.written; });
  return logs;
}

}  // namespace

std::optional<fs::path> codex_sessions_dir() {
  auto home = claude_code::assistant_folder("CODEX_HOME", ".codex");
  if (!home) return std::nullopt;
  return *home / "sessions";
}

std::expected<std::optional<AiCodexUsage>, std::string> read_codex_usage(CodexLogState& state) {
  const auto sessions = codex_sessions_dir();
  if (!sessions) return std::unexpected(std::string("this user has no home directory"));
  auto logs = list_logs(*sessions);
  if (!logs) return std::unexpected(std::move(logs).error());
  // Leaves `scanned` as it is, so logs that appear later still get a first scan.
  if (logs->empty()) return state.latest;

  if (!state.scanned) {
    // Newest first, as far as the first log that holds an event; older logs stay unopened.
    for (const auto& log : *logs) {
      auto& position = state.offsets[log.path];
      // A scan that failed part way is repeated from the start of each log. Lines taken before the
      // failure stay taken, so going on from the old position could miss an event among them.
      position = CodexLogPosition{};
      auto event = read_codex_log_tail(log.path, position);
      if (!event) return std::unexpected(std::move(event).error());
      if (*event) {
        state.latest = std::move(*event);
        break;
      }
    }
  } else {
    for (const auto& log : *logs) {
      // A log with an equal time is read again, since it may have grown within the same clock
      // tick; its stored position keeps that cheap.
      if (log.written < state.newest_written) break;
      auto& position = state.offsets[log.path];
      // Offset 0 means that no complete line was taken from this log so far, as with one the first
      // scan left unopened or one that is new.
      if (position.offset == 0)
        brivane_log::debug(kLogTarget, "Companion: Codex wrote to a session log not read lately");
      auto event = read_codex_log_tail(log.path, position);
      if (!event) return std::unexpected(std::move(event).error());
      // On equal times the event read later wins: holding 1000, an event of 1000 replaces it and
      // one of 999 does not.
      if (*event && (!state.latest || (*event)->reported_at >= state.latest->reported_at)) {
        state.latest = std::move(*event);
      }
    }
  }

  state.scanned = true;
  state.newest_written = logs->front().written;
  std::set<fs::path> listed;
  for (const auto& log : *logs) listed.insert(log.path);
  // Forgets logs that are gone, so the map does not grow for as long as the session lasts.
  std::erase_if(state.offsets, [&](const auto& entry) { return !listed.contains(entry.first); });
  return state.latest;
}

}  // namespace brivane_core::companion::readings::ai

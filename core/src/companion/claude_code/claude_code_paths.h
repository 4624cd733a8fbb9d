// Where Claude Code keeps its configuration, and the files in that folder that the companion
// reads and writes.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace brivane_core::companion::claude_code {

inline constexpr std::string_view kLogTarget = "brivane_core::companion::claude_code";

// Claude Code's own settings; the companion touches only its "statusLine".
inline constexpr std::string_view kSettingsFileName = "settings.json";
// What the companion wrote into "statusLine" and what it replaced there.
inline constexpr std::string_view kStatusLineRecordFileName = "brivane-companion-status-line.json";
// The rate limits that the recorder keeps at each status change.
inline constexpr std::string_view kUsageFileName = "brivane-companion-usage.json";

// The configuration folder of a coding assistant: the environment variable `variable` when it
// is set and not empty, used unchanged; else `name_in_home` in the user's home folder; none
// when there is no home folder either.
std::optional<std::filesystem::path> assistant_folder(const char* variable, std::string_view name_in_home);

// Claude Code's configuration folder: CLAUDE_CONFIG_DIR, else ".claude" in the home folder.
std::optional<std::filesystem::path> claude_code_paths();

// True when `path` exists and is a folder (a link to a folder counts).
bool is_existing_folder(const std::filesystem::path& path);

}  // namespace brivane_core::companion::claude_code

// Reading and writing the files in Claude Code's configuration folder.
//
// Each file is replaced whole: the new content goes to a partial file beside the target
// (the target's name, ".", this process's id and ".brivane-partial") and one rename puts it
// in place, so a reader in any process sees the old or the new file, never a mix. Within this
// process every write, rename and removal of these files is serialised, because two writers
// here would share the one partial-file name.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/src/error/result.h"
#include "core/src/json/value.h"

namespace brivane_core::companion::claude_code {

// No file of this folder that the companion reads may be longer; a longer one fails to read.
inline constexpr std::size_t kMaxFileBytes = 16 * 1024 * 1024;

// The whole content of one of the folder's files, within kMaxFileBytes.
std::expected<std::string, std::error_code> read_claude_code_file(const std::filesystem::path& path);

// The status-line record as a JSON object; none when the file does not exist.
// Storage "{file} cannot be read: {error}" or "{file} is not what the Companion wrote".
Result<std::optional<json::Object>> read_status_line_record(const std::filesystem::path& folder);

// The settings as a JSON object; an empty object when "settings.json" does not exist.
// Storage "Claude Code's settings cannot be read: {error}"; Domain ClaudeCodeSettingsInvalid
// (status 0) when the content is no JSON object.
Result<json::Object> read_claude_settings(const std::filesystem::path& folder);

// The partial file that a write of `target` goes through.
std::filesystem::path partial_file_path(const std::filesystem::path& target);

// Writes `value` to `target`, pretty-printed with two spaces and a final line feed, through
// the partial file and one rename. The target keeps its permission bits. Storage
// "a file of Claude Code's cannot be written: {error}" or "... cannot be replaced: {error}";
// after either the partial file is removed again.
Result<void> write_file_atomically(const std::filesystem::path& target, const json::Value& value);

// Removes the file `name` of the folder; a missing file counts as removed.
// Storage "{name} cannot be removed: {error}".
Result<void> remove_claude_code_file(const std::filesystem::path& folder, std::string_view name);

}  // namespace brivane_core::companion::claude_code

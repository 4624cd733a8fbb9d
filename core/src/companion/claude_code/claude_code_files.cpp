/*
 * Reads, replaces and removes the JSON files in Claude Code's folder. Reads take no lock; writes
 * and removals share one mutex within the process. A write goes to a partial file beside the
 * target, which is then renamed over it, so a failed write leaves the old file in place.
 */
#include "core/src/companion/claude_code/claude_code_files.h"

#include <fmt/format.h>

#include "core/log-file/src/log.h"
#include "core/src/companion/claude_code/claude_code_paths.h"
#include "core/src/json/writer.h"
#include "platform/file_io.h"
#include "platform/os_error.h"
#include "platform/process_id.h"

namespace brivane_core::companion::claude_code {
namespace {

namespace fs = std::filesystem;
using brivane_platform::os_error_text;

// Serialises every change of the folder's files made by this process.
std::mutex& files_mutex() {
  // A local static is initialised once, even when several threads arrive together.
  static std::mutex mutex;
  return mutex;
}

// A failure here is only logged, so the caller still returns the error that led to the cleanup.
void remove_partial_file(const fs::path& partial) {
  std::error_code error;
  fs::remove(partial, error);
  if (error && !brivane_platform::is_not_found(error)) {
    brivane_log::warn(kLogTarget, "Claude Code usage: a partial file is left behind: {}", os_error_text(error));
  }
}

}  // namespace

std::expected<std::string, std::error_code> read_claude_code_file(const fs::path& path) {
  return brivane_platform::read_whole_file(path, kMaxFileBytes);
}

Result<std::optional<json::Object>> read_status_line_record(const fs::path& folder) {
  auto content = read_claude_code_file(folder / kStatusLineRecordFileName);
  if (!content) {
    // A missing record is an empty optional, not an error, so callers can tell "never written"
    // from "unreadable".
    if (brivane_platform::is_not_found(content.error())) return std::optional<json::Object>();
    return fail(CoreError::storage(
        fmt::format("{} cannot be read: {}", kStatusLineRecordFileName, os_error_text(content.error()))));
  }
  auto value = json::parse_value(*content);
  if (!value || !value->is_object()) {
    return fail(CoreError::storage(fmt::format("{} is not what the Companion wrote", kStatusLineRecordFileName)));
  }
  return std::optional<json::Object>(std::move(value->get_object()));
}

Result<json::Object> read_claude_settings(const fs::path& folder) {
  auto content = read_claude_code_file(folder / kSettingsFileName);
  if (!content) {
    // Missing settings read as an empty object, ready to be filled in and written.
    if (brivane_platform::is_not_found(content.error())) return json::Object();
    return fail(
        CoreError::storage(fmt::format("Claude Code's settings cannot be read: {}", os_error_text(content.error()))));
  }
  auto value = json::parse_value(*content);
  // Settings that aren't a JSON object get their own domain error, apart from the storage error of
  // a failed read.
  if (!value || !value->is_object()) {
    return fail(CoreError::domain(DomainErrorCode::ClaudeCodeSettingsInvalid, 0));
  }
  return std::move(value->get_object());
}

fs::path partial_file_path(const fs::path& target) {
  fs::path partial = target;
  // With process id 123, settings.json becomes settings.json.123.brivane-partial. The same folder
  // lets the rename replace the target in one step, and the id keeps two processes off each
  // other's partial file.
  partial.replace_extension(fmt::format("json.{}.brivane-partial", brivane_platform::current_process_id()));
  return partial;
}

Result<void> write_file_atomically(const fs::path& target, const json::Value& value) {
  // Writing a JSON value cannot fail: a number that is not finite is written as null.
  std::string text = json::write_pretty(value);
  text += '\n';
  const fs::path partial = partial_file_path(target);

  // Threads of this process share one partial name per target, so the lock is held until the
  // rename is done.
  std::lock_guard lock(files_mutex());
  // Claude Code's settings may hold keys and tokens; the new file must not be more open
  // than the one it replaces.
  std::optional<fs::perms> permissions;
  std::error_code status_error;
  // Without a regular file to copy from, `permissions` stays empty.
  if (const auto status = fs::status(target, status_error); !status_error && fs::is_regular_file(status)) {
    permissions = status.permissions();
  }

  // The permissions go in with the write, not after the rename, so the target never appears with
  // wider ones.
  if (const auto error = brivane_platform::write_whole_file(partial, text, permissions)) {
    remove_partial_file(partial);
    return fail(CoreError::storage(fmt::format("a file of Claude Code's cannot be written: {}", os_error_text(error))));
  }
  std::error_code rename_error;
  fs::rename(partial, target, rename_error);
  if (rename_error) {
    remove_partial_file(partial);
    return fail(
        CoreError::storage(fmt::format("a file of Claude Code's cannot be replaced: {}", os_error_text(rename_error))));
  }
  return {};
}

Result<void> remove_claude_code_file(const fs::path& folder, std::string_view name) {
  std::lock_guard lock(files_mutex());
  std::error_code error;
  fs::remove(folder / name, error);
  // A file that is already gone counts as removed.
  if (error && !brivane_platform::is_not_found(error)) {
    return fail(CoreError::storage(fmt::format("{} cannot be removed: {}", name, os_error_text(error))));
  }
  return {};
}

}  // namespace brivane_core::companion::claude_code

/*
 * Switches the recorder on and off by rewriting "statusLine" in the settings, with a record beside
 * them of the command written and the value it displaced. Turning on works out the displaced
 * value, builds the command around it, then writes the record and after it the settings. Turning
 * off compares the two files, restores the displaced value if the command is still the recorded
 * one, and deletes the record last. One mutex covers a whole turn in either direction; asking for
 * the state takes no lock.
 */
#include "core/src/companion/claude_code/claude_code_usage.h"

#include <mutex>
#include <optional>

#include "core/log-file/src/log.h"
#include "core/src/companion/claude_code/claude_code_files.h"
#include "core/src/companion/claude_code/claude_code_paths.h"
#include "core/src/companion/claude_code/status_line.h"

namespace brivane_core::companion::claude_code {
namespace {

namespace fs = std::filesystem;

// A turn reads the settings, changes them and writes them back; two turns at once would
// lose one of the changes or leave the record and the settings disagreeing.
std::mutex& turn_mutex() {
  // Built by the first call; the language guarantees that this happens once even when two threads
  // arrive together.
  static std::mutex mutex;
  return mutex;
}

// Must not take the turn mutex: claude_code_usage_on calls this while holding it, and the mutex is
// not recursive.
ClaudeCodeUsageState state_in(const fs::path& folder) {
  auto record = read_status_line_record(folder);
  auto settings = read_claude_settings(folder);
  // `!record` is a failed read and `!*record` a missing file. The first has to be tested before
  // the second, because a failed result has no value to look into.
  if (!record || !settings || !*record) return ClaudeCodeUsageState::Off;
  return status_line_is_recorded(**record, *settings) ? ClaudeCodeUsageState::On : ClaudeCodeUsageState::Off;
}

// The installed configuration folder; none when Claude Code is not installed.
std::optional<fs::path> installed_folder() {
  auto folder = claude_code_paths();
  if (!folder || !is_existing_folder(*folder)) return std::nullopt;
  return folder;
}

// What turning on replaces, from the current "statusLine" value (none when missing). An
// earlier run of the companion may have left its own recorder there: alone, it replaced
// nothing (null); in front of the owner's status line, the owner's command comes back out.
std::optional<json::Value> replaced_status_line(const json::Value* status_line, const std::string& alone,
                                                const std::string& passing_on) {
  if (status_line == nullptr) return std::nullopt;
  const auto command = status_line_command(*status_line);
  // Compared whole, not as a prefix: the passing-on command may begin with this very text.
  if (command && *command == alone) {
    brivane_log::info(kLogTarget, "Claude Code usage: the recorder was the status line already, with none before it");
    return json::Value(nullptr);
  }
  // Has to match the separator that claude_code_usage_on puts between the two commands, or a
  // pipeline from an earlier run would be wrapped a second time.
  constexpr std::string_view kPipe = " | ";
  // With "P | a | b" the prefix P and one separator are cut off and "a | b" remains, later pipes
  // included. "P --more | a" does not match and counts as the owner's own command.
  if (command && command->starts_with(passing_on) &&
      std::string_view(*command).substr(passing_on.size()).starts_with(kPipe)) {
    brivane_log::info(kLogTarget, "Claude Code usage: the recorder was the status line already, before the owner's");
    // The whole value is copied, so keys such as "padding" stay with the restored command.
    json::Value owners = *status_line;
    owners.get_object()["command"] = command->substr(passing_on.size() + kPipe.size());
    return owners;
  }
  return *status_line;
}

}  // namespace

std::string_view claude_code_usage_state_name(ClaudeCodeUsageState state) {
  // Without a default label a compiler can warn about a new enumerator; a number outside the
  // enumeration ends at the last return.
  switch (state) {
    case ClaudeCodeUsageState::NotInstalled: return "NotInstalled";
    case ClaudeCodeUsageState::Off: return "Off";
    case ClaudeCodeUsageState::On: return "On";
    case ClaudeCodeUsageState::Unspecified: break;
  }
  return "Unspecified";
}

ClaudeCodeUsageState claude_code_usage_state() {
  const auto folder = installed_folder();
  if (!folder) return ClaudeCodeUsageState::NotInstalled;
  return state_in(*folder);
}

Result<void> claude_code_usage_on(const fs::path& program, const std::vector<std::string>& recorder_arguments,
                                  const std::vector<std::string>& pass_on_arguments) {
  // Taken before the state is looked at, so that the answer still holds when the files are
  // written.
  std::lock_guard lock(turn_mutex());
  const auto folder = installed_folder();
  if (!folder) return fail(CoreError::domain(DomainErrorCode::ClaudeCodeNotInstalled, 0));
  if (state_in(*folder) == ClaudeCodeUsageState::On) {
    brivane_log::debug(kLogTarget, "Claude Code usage: already on");
    return {};
  }

  // The state check reports an unreadable file merely as Off, so the settings are read again here
  // to hand the error to the caller. Nothing is written until this and both commands have
  // succeeded.
  auto settings = read_claude_settings(*folder);
  if (!settings) return fail(std::move(settings).error());
  auto alone = recorder_command(program, recorder_arguments);
  if (!alone) return fail(std::move(alone).error());
  auto passing_on = recorder_command(program, pass_on_arguments);
  if (!passing_on) return fail(std::move(passing_on).error());

  const auto replaced = replaced_status_line(settings->if_contains("statusLine"), *alone, *passing_on);
  // Empty when the displaced value has no command to run, such as a static text or a blank
  // command; the recorder then runs alone.
  const auto owners_command = replaced ? status_line_command(*replaced) : std::nullopt;
  const std::string command = owners_command ? fmt::format("{} | {}", *passing_on, *owners_command) : *alone;

  // Starting from the displaced object keeps its other keys, and "type" and "command" keep their
  // places if present. A value that is no object, such as "plain", survives only in the record.
  json::Object status_line = replaced && replaced->is_object() ? replaced->get_object() : json::Object();
  status_line["type"] = "command";
  status_line["command"] = command;

  json::Object record;
  record["command"] = command;
  record["replaced"] = replaced ? *replaced : json::Value(nullptr);
  // In the other order, a stop between the two writes could leave the recorder in the settings
  // with the displaced value noted nowhere.
  if (auto written = write_file_atomically(*folder / kStatusLineRecordFileName, record); !written) return written;

  (*settings)["statusLine"] = std::move(status_line);
  if (auto written = write_file_atomically(*folder / kSettingsFileName, *settings); !written) return written;

  // Null stands for a recorder that was found alone, so it is logged as no status line.
  const bool replaced_one = replaced && !replaced->is_null();
  brivane_log::info(kLogTarget, "Claude Code usage: on, with {} status line before it", replaced_one ? "a" : "no");
  return {};
}

Result<void> claude_code_usage_off() {
  std::lock_guard lock(turn_mutex());
  const auto folder = installed_folder();
  if (!folder) {
    brivane_log::debug(kLogTarget, "Claude Code usage: Claude Code is not installed, so nothing is on");
    return {};
  }
  auto record = read_status_line_record(*folder);
  // An unreadable record ends the turn with the settings untouched, because what to put back is
  // unknown.
  if (!record) return fail(std::move(record).error());
  if (!*record) {
    brivane_log::debug(kLogTarget, "Claude Code usage: already off");
    return {};
  }
  auto settings = read_claude_settings(*folder);
  if (!settings) return fail(std::move(settings).error());

  if (status_line_is_recorded(**record, *settings)) {
    const auto* replaced = (*record)->if_contains("replaced");
    if (replaced != nullptr && !replaced->is_null()) {
      (*settings)["statusLine"] = *replaced;
    } else {
      // Erasing moves the last key into the gap; every other key keeps its place.
      settings->erase("statusLine");
    }
    // If this write fails the record is still there, so turning off can be tried again.
    if (auto written = write_file_atomically(*folder / kSettingsFileName, *settings); !written) return written;
    brivane_log::info(kLogTarget, "Claude Code usage: off, with the status line it replaced back");
  } else {
    brivane_log::info(kLogTarget, "Claude Code usage: off; the status line was changed since, and stays as it is");
  }

  if (auto removed = remove_claude_code_file(*folder, kStatusLineRecordFileName); !removed) return removed;
  return remove_claude_code_file(*folder, kUsageFileName);
}

}  // namespace brivane_core::companion::claude_code

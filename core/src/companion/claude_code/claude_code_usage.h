// Claude Code usage: making the companion's recorder Claude Code's status-line command, so
// that every status change keeps the rate limits in the usage file, and putting the user's
// own status line back.
//
// A status line that the user had (X) keeps working: the companion writes the pipeline
// "P | X", where P is the recorder that passes its input on; without one it writes the
// recorder alone (A). What was replaced is kept in the status-line record, and the state is
// read from the files each time: there is no memory between calls.
//
// Every operation is synchronous and does blocking file work; call them from a task of the
// core runtime's blocking side. Turning on and off are serialised within the process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/error/result.h"

namespace brivane_core::companion::claude_code {

enum class ClaudeCodeUsageState : std::int32_t {
  Unspecified = 0,   // never returned by claude_code_usage_state
  NotInstalled = 1,  // there is no configuration folder
  Off = 2,           // the feature is not in force
  On = 3,            // "statusLine" runs the command that the companion wrote
};

// "Unspecified", "NotInstalled", "Off" or "On".
std::string_view claude_code_usage_state_name(ClaudeCodeUsageState state);

// The feature's state; a file that cannot be read counts as Off. Never fails.
ClaudeCodeUsageState claude_code_usage_state();

// Turns the feature on for the program at `program`, whose recorder runs with
// `recorder_arguments` alone and with `pass_on_arguments` before the user's own status line.
// Writes nothing when the feature is on already. Domain ClaudeCodeNotInstalled (status 0)
// without a configuration folder; otherwise the errors of reading the settings, building
// the commands and writing the two files.
Result<void> claude_code_usage_on(const std::filesystem::path& program,
                                  const std::vector<std::string>& recorder_arguments,
                                  const std::vector<std::string>& pass_on_arguments);

// Turns the feature off: puts back the status line it replaced (when "statusLine" is still
// the companion's) and removes the record and the usage file. Succeeds when there is nothing
// to turn off.
Result<void> claude_code_usage_off();

}  // namespace brivane_core::companion::claude_code

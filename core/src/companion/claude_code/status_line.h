// Claude Code's status line as the companion sees it: the command of a "statusLine" value,
// the recorder's command line, and whether the status line is still the one the companion
// wrote.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/src/error/result.h"
#include "core/src/json/value.h"

namespace brivane_core::companion::claude_code {

// The command of a status line value: an object whose "type" is "command" and whose
// "command" is a text that is not blank (Unicode white space aside), given untrimmed. Any
// other value has none.
std::optional<std::string> status_line_command(const json::Value& status_line);

// The command of the settings' "statusLine"; none when the key is missing or has no command.
std::optional<std::string> settings_status_line_command(const json::Object& settings);

// The shell command that runs the program at `program` with `arguments`: the path and the
// arguments joined by single spaces. Every argument and the path may hold only ASCII letters
// and digits and "-_./:~", which no shell that Claude Code uses reads specially; nothing is
// ever quoted. InvalidRequest "the recorder's argument {} needs quoting" (the argument in
// its debug form), Storage "the recorder's short path is not given: {}", InvalidRequest
// "the recorder's path cannot be written for the shells Claude Code uses".
Result<std::string> recorder_command(const std::filesystem::path& program, const std::vector<std::string>& arguments);

// True while "statusLine" runs what the record says the companion wrote: the record's text
// "command" equals the status line's command byte for byte, or the record has no text
// "command" and the status line has no command.
bool status_line_is_recorded(const json::Object& record, const json::Object& settings);

}  // namespace brivane_core::companion::claude_code

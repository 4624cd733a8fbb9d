/*
 * Reads the command out of a status-line value, builds the recorder's own command line, and checks
 * settings against the companion's record. Reading is tolerant: a value of any other shape yields
 * none, not an error. Building is strict and fails at the first text that is not plain. The check
 * against the record extracts the command the same way as reading does, so a blank or malformed
 * status line counts there as having no command.
 */
#include "core/src/companion/claude_code/status_line.h"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>

#include "core/src/encoding/utf8.h"
#include "platform/short_path.h"

namespace brivane_core::companion::claude_code {
namespace {

// Empty text is blank, since the loop never runs. A byte that does not decode counts as content,
// so such a command is kept.
bool is_blank(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto decoded = encoding::decode_utf8(text, at);
    if (!decoded.valid || !encoding::is_unicode_white_space(decoded.code_point)) return false;
    at += decoded.length;
  }
  return true;
}

// Empty text is refused because, joined by spaces, it would vanish from the command line.
bool is_shell_plain(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("-_./:~").find(c) != std::string_view::npos;
  });
}

}  // namespace

std::optional<std::string> status_line_command(const json::Value& status_line) {
  const auto* object = status_line.if_object();
  if (object == nullptr) return std::nullopt;
  const auto* type = object->if_contains("type");
  if (type == nullptr || json::as_string(*type) != std::optional<std::string_view>("command")) return std::nullopt;
  const auto* command = object->if_contains("command");
  if (command == nullptr) return std::nullopt;
  const auto text = json::as_string(*command);
  if (!text || is_blank(*text)) return std::nullopt;
  return std::string(*text);
}

std::optional<std::string> settings_status_line_command(const json::Object& settings) {
  const auto* status_line = settings.if_contains("statusLine");
  if (status_line == nullptr) return std::nullopt;
  return status_line_command(*status_line);
}

Result<std::string> recorder_command(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  // Arguments are checked before the path, so a bad argument is the error reported when both are
  // bad.
  for (const auto& argument : arguments) {
    if (!is_shell_plain(argument)) {
      return fail(
          CoreError::invalid_request(fmt::format("the recorder's argument {} needs quoting", debug_quoted(argument))));
    }
  }
  auto short_path = brivane_platform::short_path_name(program);
  if (!short_path) {
    return fail(CoreError::storage(fmt::format("the recorder's short path is not given: {}", short_path.error())));
  }
  // The generic form writes the folder separators as "/" (Windows' backslashes turn into
  // them); on Linux a backslash is part of a name, stays and is refused below.
  std::string command = short_path->generic_string();
  // The check is on the short, generic form because that is the text the shell gets; `program`
  // itself may hold spaces if its short form has none.
  if (!is_shell_plain(command)) {
    return fail(CoreError::invalid_request("the recorder's path cannot be written for the shells Claude Code uses"));
  }
  for (const auto& argument : arguments) {
    command += ' ';
    command += argument;
  }
  return command;
}

bool status_line_is_recorded(const json::Object& record, const json::Object& settings) {
  const auto current = settings_status_line_command(settings);
  const auto* recorded_value = record.if_contains("command");
  const auto recorded = recorded_value ? json::as_string(*recorded_value) : std::nullopt;
  // With "a --b" recorded, a status line edited to "a --b " no longer matches.
  if (recorded) return current && *current == *recorded;
  return !current;
}

}  // namespace brivane_core::companion::claude_code

// Desktop entries, where Linux keeps what Windows keeps in the registry for a link scheme and
// for opening at login: a link scheme is an entry in the user's applications folder that
// names the scheme's MIME type and is the default for it in the user's mimeapps.list; opening
// at login is an entry in the user's autostart folder.
//
// The texts follow the freedesktop.org Desktop Entry Specification (key file, string escapes,
// the quoting rules of Exec) and the MIME Applications Associations Specification. Files are
// replaced atomically, so a crash never leaves half an entry.
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os_error.h"

namespace brivane_platform {

struct DesktopEntry {
  std::string name;
  std::string program;                 // the program's path, quoted in Exec where the rules ask for it
  std::vector<std::string> arguments;  // after the program, each quoted where needed
  std::string field_code;              // written unquoted at the end of Exec ("%u"); empty for none
  std::vector<std::string> mime_types;
  bool no_display = false;
};

// The entry's text: a [Desktop Entry] group of Type=Application.
std::string desktop_entry_text(const DesktopEntry& entry);

// One argument of Exec as the rules want it: in double quotes (with ", `, $ and \ escaped by a
// backslash) when it holds a reserved character, as it is otherwise; "%" doubled either way.
// The result is the Exec value before the key file's own string escapes.
std::string quote_exec_argument(std::string_view argument);

// The key-value pairs of the group [Desktop Entry], string escapes undone; none when the text
// is not a key file (a line that is neither a group, a pair, a comment nor blank; a key twice
// in the group; no such group).
std::optional<std::map<std::string, std::string>> read_desktop_entry(std::string_view text);

// The Exec value (string escapes already undone) split into the program and its arguments,
// quotes and "%%" undone; field codes ("%u") stay as they are. None for an unterminated quote
// or an empty command line.
std::optional<std::vector<std::string>> split_exec(std::string_view exec);

// mimeapps.list: `text` with `desktop_id` as the first default handler of `mime_type` in the
// group [Default Applications] (made when missing); the other handlers of the type stay
// after it, and every other line stays as it was.
std::string mimeapps_with_default(std::string_view text, std::string_view mime_type, std::string_view desktop_id);
// mimeapps.list: `text` without `desktop_id` among the handlers of `mime_type` in any group;
// a key left with no handler is removed; every other line stays as it was.
std::string mimeapps_without(std::string_view text, std::string_view mime_type, std::string_view desktop_id);

// The user's folders of entries: $XDG_DATA_HOME/applications and $XDG_CONFIG_HOME/autostart;
// and $XDG_CONFIG_HOME/mimeapps.list. None when the user has no home folder.
std::optional<std::filesystem::path> user_applications_folder();
std::optional<std::filesystem::path> user_autostart_folder();
std::optional<std::filesystem::path> user_mimeapps_list();

// Replaces the file at `path` with `text` atomically (a new file beside it, renamed over it),
// making missing folders first; the file ends with mode 0644.
std::expected<void, OsError> replace_text_file(const std::filesystem::path& path, std::string_view text);

// The file's text, or none when it does not exist. At most 1 MiB is read.
std::expected<std::optional<std::string>, OsError> read_text_file(const std::filesystem::path& path);

// Removes the file; a file that is not there is success.
std::expected<void, OsError> remove_text_file(const std::filesystem::path& path);

}  // namespace brivane_platform

/*
 * Builds and parses desktop entries and mimeapps.list text as plain strings, and separately reads,
 * replaces and removes text files on disk. An Exec line is written in two layers:
 * quote_exec_argument for each word, then escape_value over the whole line. Reading undoes them in
 * reverse order, read_desktop_entry first and split_exec on the value it returns. The mimeapps
 * functions take the old text and return the new one without touching the disk, so their result
 * still has to go through replace_text_file. Malformed text gives an empty optional, while failed
 * file calls give an OsError.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "platform/desktop_entries.h"
#include "platform/file_io.h"
#include "platform/process_id.h"
#include "platform/user_folders.h"

namespace brivane_platform {
namespace {

// One of these characters makes quote_exec_argument put the argument in quotes. '%' is not among
// them because it is doubled instead, with or without quotes.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
constexpr std::string_view kDefaultGroup = "[Default Applications]";
constexpr std::size_t kTextFileLimit = 1 << 20;

// The key file's escapes for a string value.
std::string escape_value(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      // A leading space would be lost to the trimming in read_desktop_entry, so " lead" is written
      // as "\slead"; later spaces stay as they are.
      case ' ': out += i == 0 ? "\\s" : " "; break;
      default: out += c;
    }
  }
  return out;
}

std::string unescape_value(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept, which also keeps the ++i
    // below in range.
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    switch (value[++i]) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      default: out += '\\'; out += value[i];
    }
  }
  return out;
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// A final newline yields a last empty element, so join_lines restores the text exactly: "a\n"
// becomes {"a", ""}. Empty text gives one empty line, not an empty vector.
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

bool is_group_line(std::string_view line) {
  line = trim_blanks(line);
  return !line.empty() && line.front() == '[';
}

// The key of a "key=value" line, or none.
std::optional<std::string_view> key_of(std::string_view line) {
  const auto trimmed = trim_blanks(line);
  if (trimmed.empty() || trimmed.front() == '#' || trimmed.front() == '[') return std::nullopt;
  const auto equals = trimmed.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  // The result points into the caller's line and must be used before that line is changed or
  // moved.
  return trim_blanks(trimmed.substr(0, equals));
}

// Needs a line in which key_of found a key, since without '=' the whole line would be taken as the
// value. Empty pieces are dropped, so "a;;b" and "a;b;" both give two handlers.
std::vector<std::string> handlers_of(std::string_view line) {
  const auto value = trim_blanks(line.substr(line.find('=') + 1));
  std::vector<std::string> handlers;
  std::size_t start = 0;
  while (start < value.size()) {
    auto end = value.find(';', start);
    if (end == std::string_view::npos) end = value.size();
    const auto handler = trim_blanks(value.substr(start, end - start));
    if (!handler.empty()) handlers.emplace_back(handler);
    start = end + 1;
  }
  return handlers;
}

std::string handlers_line(std::string_view mime_type, const std::vector<std::string>& handlers) {
  std::string line(mime_type);
  line += '=';
  for (const auto& handler : handlers) line += handler + ";";
  return line;
}

// Must directly follow the failed call, before anything else can change errno.
std::expected<void, OsError> failed() { return std::unexpected(os_error(errno)); }

}  // namespace

std::string quote_exec_argument(std::string_view argument) {
  std::string doubled;
  for (const char c : argument) {
    doubled += c;
    if (c == '%') doubled += '%';
  }
  // An empty argument is quoted too; written bare, it would vanish when the line is split.
  if (!argument.empty() && argument.find_first_of(kReserved) == std::string_view::npos) return doubled;
  std::string quoted = "\"";
  for (const char c : doubled) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::string desktop_entry_text(const DesktopEntry& entry) {
  std::string exec = quote_exec_argument(entry.program);
  for (const auto& argument : entry.arguments) exec += " " + quote_exec_argument(argument);
  // The field code is added raw, because quote_exec_argument would double its '%' and turn "%u"
  // into the literal text "%u".
  if (!entry.field_code.empty()) exec += " " + entry.field_code;

  std::string text = "[Desktop Entry]\nType=Application\n";
  text += "Name=" + escape_value(entry.name) + "\n";
  text += "Exec=" + escape_value(exec) + "\n";
  if (!entry.mime_types.empty()) {
    text += "MimeType=";
    for (const auto& type : entry.mime_types) text += escape_value(type) + ";";
    text += "\n";
  }
  if (entry.no_display) text += "NoDisplay=true\n";
  return text;
}

std::optional<std::map<std::string, std::string>> read_desktop_entry(std::string_view text) {
  std::map<std::string, std::string> entry;
  bool found = false;
  bool inside = false;
  for (const auto& raw : split_lines(text)) {
    const auto line = trim_blanks(raw);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      if (line.back() != ']') return std::nullopt;
      inside = line == "[Desktop Entry]";
      if (inside && found) return std::nullopt;
      found = found || inside;
      continue;
    }
    const auto key = key_of(line);
    // Checked before the group test, so a line without a key makes the whole text fail even in a
    // group whose pairs are skipped.
    if (!key || key->empty()) return std::nullopt;
    if (!inside) continue;
    const auto value = trim_blanks(line.substr(line.find('=') + 1));
    // emplace does not overwrite, so a key given twice in the group is refused instead of one
    // value winning.
    if (!entry.emplace(std::string(*key), unescape_value(value)).second) return std::nullopt;
  }
  if (!found) return std::nullopt;
  return entry;
}

std::optional<std::vector<std::string>> split_exec(std::string_view exec) {
  std::vector<std::string> words;
  // Empty optional means no word has begun, which differs from an empty word: a quoted "" yields
  // one word, a run of blanks none.
  std::optional<std::string> word;
  for (std::size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      if (word) words.push_back(std::move(*word));
      word.reset();
      continue;
    }
    if (!word) word.emplace();
    if (c == '"') {
      for (++i;; ++i) {
        if (i >= exec.size()) return std::nullopt;
        if (exec[i] == '"') break;
        // Steps onto the escaped character, so an escaped quote is added to the word instead of
        // ending it.
        if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
        if (exec[i] == '%' && i + 1 < exec.size() && exec[i + 1] == '%') ++i;
        *word += exec[i];
      }
      continue;
    }
    if (c == '%' && i + 1 < exec.size() && exec[i + 1] == '%') ++i;
    *word += exec[i];
  }
  if (word) words.push_back(std::move(*word));
  if (words.empty()) return std::nullopt;
  return words;
}

std::string mimeapps_with_default(std::string_view text, std::string_view mime_type, std::string_view desktop_id) {
  auto lines = split_lines(text);
  const auto group = std::find_if(lines.begin(), lines.end(),
                                  [](const std::string& line) { return trim_blanks(line) == kDefaultGroup; });
  if (group == lines.end()) {
    // A new group at the end, after a blank line when the file has content.
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    // Empty text has lost its one empty line by now, so the group starts at the top of the file.
    if (!lines.empty()) lines.emplace_back();
    lines.emplace_back(kDefaultGroup);
    lines.push_back(handlers_line(mime_type, {std::string(desktop_id)}));
    lines.emplace_back();
    return join_lines(lines);
  }
  // Starting at the header lets an empty group take the new line right below it. Otherwise the
  // line goes after the last pair, ahead of blank lines that separate the next group.
  auto last_pair = group;
  for (auto line = group + 1; line != lines.end() && !is_group_line(*line); ++line) {
    const auto key = key_of(*line);
    if (!key) continue;
    last_pair = line;
    if (*key != mime_type) continue;
    auto handlers = handlers_of(*line);
    // Erasing before inserting keeps the id single: "old;ours" becomes "ours;old", and a second
    // run changes nothing.
    std::erase(handlers, desktop_id);
    handlers.insert(handlers.begin(), std::string(desktop_id));
    *line = handlers_line(mime_type, handlers);
    return join_lines(lines);
  }
  lines.insert(last_pair + 1, handlers_line(mime_type, {std::string(desktop_id)}));
  return join_lines(lines);
}

// Searches all groups, not just the default one. A line that does not name the id keeps its exact
// spacing, and a line left without handlers is dropped while its group header stays.
std::string mimeapps_without(std::string_view text, std::string_view mime_type, std::string_view desktop_id) {
  auto lines = split_lines(text);
  std::vector<std::string> kept;
  for (auto& line : lines) {
    const auto key = key_of(line);
    if (!key || *key != mime_type) {
      kept.push_back(std::move(line));
      continue;
    }
    auto handlers = handlers_of(line);
    if (std::erase(handlers, desktop_id) == 0) {
      kept.push_back(std::move(line));
      continue;
    }
    if (!handlers.empty()) kept.push_back(handlers_line(mime_type, handlers));
  }
  return join_lines(kept);
}

std::optional<std::filesystem::path> user_applications_folder() {
  auto data = user_data_home();
  if (!data) return std::nullopt;
  return *data / "applications";
}

std::optional<std::filesystem::path> user_autostart_folder() {
  auto config = user_config_home();
  if (!config) return std::nullopt;
  return *config / "autostart";
}

std::optional<std::filesystem::path> user_mimeapps_list() {
  auto config = user_config_home();
  if (!config) return std::nullopt;
  return *config / "mimeapps.list";
}

std::expected<void, OsError> replace_text_file(const std::filesystem::path& path, std::string_view text) {
  std::error_code made;
  std::filesystem::create_directories(path.parent_path(), made);
  if (made) return std::unexpected(os_error(made.value()));

  // The temporary sits in the target's own folder because rename cannot cross file systems. The
  // process id keeps two processes from writing to the same temporary.
  const auto temporary = path.parent_path() / fmt::format(".{}.{}.new", path.filename().string(), current_process_id());
  int descriptor = -1;
  do {
    descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) return failed();
  auto give_up = [&] {
    // errno is saved first, since close and unlink may overwrite it.
    const int error = errno;
    ::close(descriptor);
    ::unlink(temporary.c_str());
    return std::unexpected(os_error(error));
  };
  // The umask can cut the mode given to open, and a leftover temporary keeps its old mode; this
  // sets 0644 in both cases.
  if (::fchmod(descriptor, 0644) < 0) return give_up();
  while (!text.empty()) {
    const ssize_t written = ::write(descriptor, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return give_up();
    }
    // write may take only part of the text, so the loop goes on with the rest.
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  // The data has to reach the disk before the rename, or a crash could leave the final name on
  // incomplete content.
  if (::fsync(descriptor) < 0) return give_up();
  // give_up is not used from here on, as it would close the descriptor a second time.
  if (::close(descriptor) < 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return std::unexpected(os_error(error));
  }
  // Swaps the file in one step, so a reader opening the path finds either the old text or the
  // complete new one.
  if (::rename(temporary.c_str(), path.c_str()) < 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return std::unexpected(os_error(error));
  }
  return {};
}

// A missing file is a success holding an empty optional, distinct from an existing empty file,
// which gives an empty string.
std::expected<std::optional<std::string>, OsError> read_text_file(const std::filesystem::path& path) {
  auto text = read_whole_file(path, kTextFileLimit);
  if (text) return std::optional<std::string>(std::move(*text));
  if (is_not_found(text.error())) return std::optional<std::string>();
  return std::unexpected(os_error(text.error().value()));
}

std::expected<void, OsError> remove_text_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
  return failed();
}

}  // namespace brivane_platform

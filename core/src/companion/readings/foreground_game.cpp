/*
 * Finds the process in front and a name to show for it. foreground_game goes from window to
 * process id to program path, then prefers the file's description and falls back to the path's
 * stem. Text from the system is made well-formed UTF-8 before it becomes a name.
 */
#include "core/src/companion/readings/foreground_game.h"

#include <fmt/format.h>

#include <filesystem>
#include <string_view>

#include "core/log-file/src/log.h"
#include "core/src/encoding/utf8.h"

namespace brivane_core::companion::readings {
namespace {

constexpr std::string_view kGameTarget = "brivane_core::companion::readings::platform::game";

// The text with every byte that starts no well-formed sequence replaced by U+FFFD.
std::string well_formed(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto c = encoding::decode_utf8(text, at);
    if (c.valid) {
      out.append(text.substr(at, c.length));
    } else {
      out.append("\xEF\xBF\xBD");
    }
    // Moves on by the decoder's length for invalid input too, so the text after a bad byte is
    // kept: "caf\xE9.bin" loses only the \xE9.
    at += c.length;
  }
  return out;
}

// Up to the first NUL, without white space at either end.
std::string trimmed(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  std::size_t begin = 0;
  std::size_t end = 0;
  bool seen = false;
  for (std::size_t at = 0; at < text.size();) {
    const auto c = encoding::decode_utf8(text, at);
    if (!encoding::is_unicode_white_space(c.code_point)) {
      if (!seen) begin = at;
      seen = true;
      end = at + c.length;
    }
    at += c.length;
  }
  return seen ? std::string(text.substr(begin, end - begin)) : std::string();
}

}  // namespace

std::optional<ForegroundProgram> foreground_game(brivane_platform::ForegroundWindow& window) {
  auto process_id = window.foreground_process_id();
  if (!process_id || *process_id == 0) return std::nullopt;

  auto path = window.program_path(*process_id);
  if (!path) {
    if (path.error().step == brivane_platform::ProcessPathFailure::Step::Open) {
      brivane_log::debug(kGameTarget, "Companion: the foreground process cannot be opened: {}", path.error().text);
    } else {
      brivane_log::debug(kGameTarget, "Companion: the foreground program's path cannot be read: {}", path.error().text);
    }
    return std::nullopt;
  }
  const std::string program = well_formed(*path);

  // Looks up the path as the system gave it; the repaired text could name a different file.
  if (auto description = window.file_description(*path)) {
    std::string app = trimmed(well_formed(*description));
    // A description that is empty after trimming falls through to the stem.
    if (!app.empty()) return ForegroundProgram{*process_id, std::move(app)};
  }
  // Only the last extension goes: "my.game.exe" becomes "my.game". A path such as "/" has no stem
  // and gives none.
  const std::string stem = std::filesystem::path(program).stem().string();
  if (stem.empty()) return std::nullopt;
  return ForegroundProgram{*process_id, stem};
}

std::string game_fps_request(std::uint32_t process_id) { return fmt::format("game.fps {}", process_id); }

}  // namespace brivane_core::companion::readings

#include "core/src/companion/readings/ai/codex_log_tail.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

#include "core/log-file/src/log.h"
#include "core/src/companion/readings/ai/ai_log_target.h"
#include "core/src/companion/readings/ai/codex_usage_event.h"
#include "platform/file_io.h"
#include "platform/os_error.h"

namespace brivane_core::companion::readings::ai {
namespace {

using brivane_platform::os_error_text;

std::unexpected<std::string> failure(std::string_view what, const std::error_code& error) {
  return std::unexpected(fmt::format("{}: {}", what, os_error_text(error)));
}

// Gathers the lines of the bytes read, keeps what is not complete yet, and passes over
// over-long lines without holding them.
class LineSplitter {
 public:
  explicit LineSplitter(CodexLogPosition& position) : position_(position), skipping_(position.in_long_line) {}

  // Takes the next bytes of the log.
  void take(std::string_view bytes) {
    while (!bytes.empty()) {
      const auto line_feed = bytes.find('\n');
      const bool ends_line = line_feed != std::string_view::npos;
      const std::string_view piece = bytes.substr(0, ends_line ? line_feed + 1 : bytes.size());
      bytes.remove_prefix(piece.size());
      take_piece(piece, ends_line);
    }
  }

  // At the end of the log: the rest of an over-long line is passed over as far as it goes;
  // an ordinary line without its line feed stays for the next read.
  void finish() {
    if (!skipping_) return;
    position_.offset += skipped_;
    position_.in_long_line = true;
  }

  const std::optional<AiCodexUsage>& last_event() const { return last_event_; }

 private:
  void take_piece(std::string_view piece, bool ends_line) {
    if (skipping_) {
      skipped_ += piece.size();
      if (ends_line) end_skipped_line();
      return;
    }
    if (line_.size() + piece.size() > kMaxCodexLineBytes) {
      brivane_log::debug(kLogTarget, "Companion: a Codex log line longer than {} bytes is passed over",
                         kMaxCodexLineBytes);
      skipping_ = true;
      skipped_ = line_.size() + piece.size();
      line_.clear();
      line_.shrink_to_fit();
      if (ends_line) end_skipped_line();
      return;
    }
    if (!ends_line) {
      line_.append(piece);
      return;
    }
    if (line_.empty()) {
      look_at(piece);
    } else {
      line_.append(piece);
      look_at(line_);
      line_.clear();
    }
  }

  void end_skipped_line() {
    position_.offset += skipped_;
    position_.in_long_line = false;
    skipping_ = false;
    skipped_ = 0;
  }

  void look_at(std::string_view line) {
    position_.offset += line.size();
    if (!may_be_codex_usage_event(line)) return;
    auto value = json::parse_value(line);
    if (!value) {
      brivane_log::debug(kLogTarget, "Companion: a Codex usage event does not read: {}", value.error());
      return;
    }
    if (auto event = codex_usage_event(*value)) last_event_ = std::move(event);
  }

  CodexLogPosition& position_;
  std::string line_;           // the start of a line whose line feed has not come yet
  bool skipping_;              // inside an over-long line
  std::uint64_t skipped_ = 0;  // bytes of that line since the offset
  std::optional<AiCodexUsage> last_event_;
};

}  // namespace

std::expected<std::optional<AiCodexUsage>, std::string> read_codex_log_tail(const std::filesystem::path& log,
                                                                            CodexLogPosition& position) {
  auto file = brivane_platform::InputFile::open(log);
  if (!file && brivane_platform::is_not_regular_file(file.error())) {
    brivane_log::debug(kLogTarget, "Companion: a Codex log that is no regular file is passed over");
    return std::nullopt;
  }
  if (!file) return failure("a Codex log cannot be opened", file.error());
  const auto length = file->size();
  if (!length) return failure("a Codex log's length is not given", length.error());
  if (position.offset > *length) position = CodexLogPosition{};
  if (const auto error = file->seek(position.offset)) return failure("a Codex log cannot be read", error);

  LineSplitter lines(position);
  std::array<char, 8192> buffer;
  for (std::size_t left = kMaxCodexReadBytes; left > 0;) {
    const auto got = file->read(std::span<char>(buffer.data(), std::min(buffer.size(), left)));
    if (!got) return failure("a Codex log cannot be read", got.error());
    if (*got == 0) break;
    left -= *got;
    lines.take(std::string_view(buffer.data(), *got));
  }
  lines.finish();
  return lines.last_event();
}

}  // namespace brivane_core::companion::readings::ai

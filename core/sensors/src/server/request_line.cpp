#include "core/sensors/src/server/request_line.h"

#include <limits>

#include "core/src/encoding/utf8.h"

namespace brivane_sensors::server {

namespace encoding = brivane_core::encoding;

std::string_view trim_request(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    // Step back to the start of the last character: past its continuation bytes.
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const auto character = encoding::decode_utf8(text.substr(0, end), start);
    if (!character.valid || start + character.length != end ||
        !encoding::is_unicode_white_space(character.code_point)) {
      break;
    }
    end = start;
  }
  return text.substr(0, end);
}

std::optional<std::uint32_t> parse_process_id(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

namespace {

bool is_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto character = encoding::decode_utf8(text, at);
    if (!character.valid) return false;
    at += character.length;
  }
  return true;
}

}  // namespace

LineProgress RequestLineReader::complete(std::string line) const {
  if (line.size() > kMaxRequestBytes) return LineTooLong{};
  if (!is_utf8(line)) return LineNotText{};
  return LineComplete{std::move(line)};
}

LineProgress RequestLineReader::add(std::string_view bytes) {
  const std::size_t searched = buffer_.size();
  // Never hold more than the cap and its line feed.
  const std::size_t room = kMaxRequestBytes + 1 - buffer_.size();
  buffer_.append(bytes.substr(0, room));
  const std::size_t line_feed = buffer_.find('\n', searched);
  if (line_feed != std::string::npos) return complete(buffer_.substr(0, line_feed));
  if (buffer_.size() > kMaxRequestBytes) return LineTooLong{};
  return LineIncomplete{};
}

LineProgress RequestLineReader::finish() { return complete(buffer_); }

}  // namespace brivane_sensors::server

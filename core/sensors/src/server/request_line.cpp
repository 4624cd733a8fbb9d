/*
 * Gathers bytes in a bounded buffer until a line feed, the cap or the end of the stream settles
 * the request, checking length before encoding.
 */
#include "core/sensors/src/server/request_line.h"

#include "core/sensors/src/text/text.h"

namespace brivane_sensors::server {

std::string_view trim_request(std::string_view text) { return text::trim_end(text); }

std::optional<std::uint32_t> parse_process_id(std::string_view text) { return text::parse_u32(text); }

LineProgress RequestLineReader::complete(std::string line) const {
  if (line.size() > kMaxRequestBytes) return LineTooLong{};
  if (!text::is_utf8(line)) return LineNotText{};
  return LineComplete{std::move(line)};
}

LineProgress RequestLineReader::add(std::string_view bytes) {
  // Bytes from earlier calls held no line feed, so the search starts at the new ones.
  const std::size_t searched = buffer_.size();
  // Never hold more than the cap and its line feed.
  const std::size_t room = kMaxRequestBytes + 1 - buffer_.size();
  // With 8190 bytes held, room is 3: enough to take a line feed right after the cap or to prove
  // the line too long.
  buffer_.append(bytes.substr(0, room));
  const std::size_t line_feed = buffer_.find('\n', searched);
  if (line_feed != std::string::npos) return complete(buffer_.substr(0, line_feed));
  if (buffer_.size() > kMaxRequestBytes) return LineTooLong{};
  return LineIncomplete{};
}

LineProgress RequestLineReader::finish() { return complete(buffer_); }

}  // namespace brivane_sensors::server

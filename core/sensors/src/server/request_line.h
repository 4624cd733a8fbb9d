// The request line of one connection: read within its time limit and size cap, then trimmed
// and taken apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace brivane_sensors::server {

// The longest request line taken (without its line feed); a longer one is refused unread.
inline constexpr std::size_t kMaxRequestBytes = 8192;

// Removes trailing Unicode white space (line feeds, carriage returns, spaces, tabs, U+00A0,
// U+3000, ...); leading white space stays. `text` must be valid UTF-8.
std::string_view trim_request(std::string_view text);

// The process id after "game.fps ": an optional single "+", then ASCII digits, at most
// 4294967295. Anything else gives none.
std::optional<std::uint32_t> parse_process_id(std::string_view text);

// What the bytes received so far make of the request.
struct LineComplete {
  std::string line;  // up to the first line feed (or the end of the stream), not trimmed
};
struct LineTooLong {};
struct LineNotText {};
struct LineIncomplete {};
using LineProgress = std::variant<LineIncomplete, LineComplete, LineTooLong, LineNotText>;

// Collects one request line from the bytes of a connection as they come.
class RequestLineReader {
 public:
  // Takes more bytes; the reader keeps none beyond the line.
  LineProgress add(std::string_view bytes);
  // The client ended its side: what was read so far is the request.
  LineProgress finish();

 private:
  LineProgress complete(std::string line) const;
  std::string buffer_;
};

}  // namespace brivane_sensors::server

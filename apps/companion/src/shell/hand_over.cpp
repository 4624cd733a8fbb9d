/*
 * Turns a hand-over into its line and a received line back into a hand-over. read_hand_over
 * collects bytes up to the first line feed, the peer's close or a failure, closes the connection,
 * and leaves the judgement of the text to parse_hand_over.
 */
#include "apps/companion/src/shell/hand_over.h"

#include <fmt/format.h>

#include <array>
#include <cerrno>

#include "apps/companion/src/shell/unicode_text.h"

namespace brivane_companion {

std::string HandOver::line() const {
  switch (kind) {
    case Kind::Link: return fmt::format("link {}\n", text);
    case Kind::Activate: return "activate\n";
    case Kind::E2e: return fmt::format("e2e {}\n", text);
  }
  return "activate\n";
}

std::expected<HandOver, std::string> parse_hand_over(std::string_view received) {
  if (!is_utf8(received)) return std::unexpected("it did not read: the line is not UTF-8 text");
  // A peer that closes in the middle of a line ends up here, so a cut-off link is never taken for
  // a whole one.
  if (received.empty() || received.back() != '\n') return std::unexpected("it ended before its line did");
  // The word and its space are matched before the end is trimmed, so "link " and a line feed
  // is a link with an empty text while "link" alone is refused.
  if (trim_white_space_end(received) == "activate") return HandOver::activate();
  if (received.starts_with("link ")) return HandOver::link(std::string(trim_white_space_end(received.substr(5))));
  if (received.starts_with("e2e ")) return HandOver::e2e(std::string(trim_white_space_end(received.substr(4))));
  return std::unexpected("the app does not take it");
}

std::expected<HandOver, std::string> read_hand_over(brivane_platform::LocalStream& connection,
                                                    std::chrono::milliseconds time_limit) {
  // One deadline covers the whole line: a peer that sends a byte now and then gains no time.
  const auto deadline = std::chrono::steady_clock::now() + time_limit;
  std::array<char, 8192> buffer;
  std::string received;
  std::string failure;
  for (;;) {
    auto got = connection.read_some(buffer, deadline);
    if (!got) {
      failure = got.error().code == ETIMEDOUT
                    ? fmt::format("the line did not come within {}s",
                                  std::chrono::duration_cast<std::chrono::seconds>(time_limit).count())
                    : got.error().text;
      break;
    }
    // The peer's close is no failure yet; parse_hand_over decides by the missing line feed.
    if (*got == 0) break;
    const std::string_view chunk(buffer.data(), *got);
    const auto feed = chunk.find('\n');
    received.append(chunk.substr(0, feed == std::string_view::npos ? chunk.size() : feed + 1));
    // Checked before the line feed is, so a line that ends past the limit is refused too. At most
    // 65536 + 8192 bytes are held.
    if (received.size() > kHandOverLineLimit) {
      failure = fmt::format("the line is longer than {} bytes", kHandOverLineLimit);
      break;
    }
    if (feed != std::string_view::npos) break;
  }
  connection.close();
  if (!failure.empty()) return std::unexpected(fmt::format("it did not read: {}", failure));
  return parse_hand_over(received);
}

}  // namespace brivane_companion

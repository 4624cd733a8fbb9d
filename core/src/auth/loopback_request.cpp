/*
 * Turns the raw bytes of one loopback connection into a verdict and a fixed reply. LoopbackHead
 * gathers reads until the head ends; parse_loopback_request then checks the origin, the path and
 * the method, in that order, and hands a GET's query to parse_callback_query. The resulting
 * variant picks the text in loopback_answer. Only LoopbackHead keeps state between calls.
 */
#include "core/src/auth/loopback_request.h"

#include <fmt/format.h>

#include "core/src/encoding/utf8.h"

namespace brivane_core::auth {

namespace {

bool is_token_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// The limit counts bytes, which equal characters here because the allowed set is ASCII. "%" and
// "+" are outside it, so an escaped value fails instead of being decoded.
bool is_callback_value(std::string_view value) {
  if (value.empty() || value.size() > kCallbackValueLimit) return false;
  for (char c : value) {
    if (!is_token_char(c)) return false;
  }
  return true;
}

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// White space trimmed at both ends, as the header's name and value are read.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
  return text;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool is_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto decoded = encoding::decode_utf8(text, at);
    if (!decoded.valid) return false;
    at += decoded.length;
  }
  return true;
}

}  // namespace

// Later pieces overwrite earlier ones and the check waits until the end, so
// "code=%&code=c&state=s" gives "c", while a bad last value fails even after a good one.
std::optional<CallbackQuery> parse_callback_query(std::string_view query) {
  std::optional<std::string_view> state;
  std::optional<std::string_view> code;
  for (;;) {
    const auto end = query.find('&');
    const std::string_view piece = query.substr(0, end);
    if (const auto equals = piece.find('='); equals != std::string_view::npos) {
      const std::string_view key = piece.substr(0, equals);
      const std::string_view value = piece.substr(equals + 1);
      if (key == "code") code = value;
      if (key == "state") state = value;
    }
    // Must come before the step below: npos + 1 wraps to 0, nothing would be removed, and the loop
    // would never end.
    if (end == std::string_view::npos) break;
    query.remove_prefix(end + 1);
  }
  if (!state || !code || !is_callback_value(*state) || !is_callback_value(*code)) return std::nullopt;
  return CallbackQuery{std::string(*state), std::string(*code)};
}

LoopbackRequest parse_loopback_request(std::string_view text, std::string_view expected_origin) {
  // Cuts one line off `text` and tells whether a CR LF ended it. Text that ends in CR LF gives one
  // last empty line with false, which stops the header loop.
  auto next_line = [&text]() {
    const auto end = text.find("\r\n");
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 2);
    return std::pair{line, end != std::string_view::npos};
  };

  auto [request_line, more] = next_line();
  std::string_view method = request_line;
  std::string_view target;
  if (const auto space = request_line.find(' '); space != std::string_view::npos) {
    method = request_line.substr(0, space);
    target = request_line.substr(space + 1);
    target = target.substr(0, target.find(' '));
  }

  while (more) {
    auto [line, has_more] = next_line();
    more = has_more;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (!equals_ignoring_ascii_case(trimmed(line.substr(0, colon)), "origin")) continue;
    // Compared byte by byte, so case matters. This runs before the path and method are looked at,
    // so another origin is the reason given whatever else is wrong.
    if (trimmed(line.substr(colon + 1)) != expected_origin) return LoopbackRefused{"another origin"};
    break;
  }

  // A "?" is required even for OPTIONS. A request line without a space has an empty target and
  // ends here too.
  const auto question = target.find('?');
  if (question == std::string_view::npos || target.substr(0, question) != "/callback") {
    return LoopbackRefused{"not the callback"};
  }
  if (method == "GET") {
    auto query = parse_callback_query(target.substr(question + 1));
    if (!query) return LoopbackRefused{"no code or state"};
    return LoopbackCallback{std::move(query->state), std::move(query->code)};
  }
  if (method == "OPTIONS") return LoopbackPreflight{};
  return LoopbackRefused{"not a GET"};
}

std::string loopback_answer(const LoopbackRequest& request, std::string_view origin) {
  std::string_view status = "404 Not Found";
  std::string cors;
  if (!std::holds_alternative<LoopbackRefused>(request)) {
    status = std::holds_alternative<LoopbackPreflight>(request) ? "204 No Content" : "200 OK";
    cors = fmt::format(
        "Access-Control-Allow-Origin: {}\r\nAccess-Control-Allow-Methods: GET\r\n"
        "Access-Control-Allow-Private-Network: true\r\nVary: Origin\r\n",
        origin);
  }
  return fmt::format("HTTP/1.1 {}\r\n{}Content-Type: text/plain\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
                     status, cors);
}

LoopbackHead::Step LoopbackHead::add(std::string_view bytes) {
  if (step_ != Step::NeedMore) return step_;
  // Checked before appending, so the buffer never passes 8192 bytes; a read that would exceed it
  // is refused even if it holds the blank line.
  if (buffer_.size() + bytes.size() > kLoopbackHeadLimit) return step_ = Step::Unusable;
  // The blank line may straddle two reads: look again from three bytes before the new ones.
  const std::size_t from = buffer_.size() < 3 ? 0 : buffer_.size() - 3;
  // `from` has to be taken before this append. With 50 bytes ending in CR LF CR, the search starts
  // at 47 and finds the blank line once the LF arrives.
  buffer_.append(bytes);
  if (buffer_.find("\r\n\r\n", from) == std::string::npos) return step_;
  // UTF-8 is judged over the whole buffer, since a character may be split between two reads.
  return step_ = is_utf8(buffer_) ? Step::Complete : Step::Unusable;
}

}  // namespace brivane_core::auth

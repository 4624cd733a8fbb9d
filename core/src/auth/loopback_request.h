// The loopback listener's side of HTTP: what a browser's sign-in page sends to 127.0.0.1
// when it hands the code back (GET "/callback?code=..&state=..", possibly after a CORS
// preflight), read from raw bytes and answered with fixed texts. Pure functions, so that
// every byte a local program can send is handled here and nowhere near a socket.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace brivane_core::auth {

inline constexpr std::size_t kLoopbackReadStep = 1024;
inline constexpr std::size_t kLoopbackHeadLimit = 8192;
inline constexpr std::chrono::seconds kLoopbackRequestTime{5};
inline constexpr std::size_t kCallbackValueLimit = 256;

// The two values of a callback's query.
struct CallbackQuery {
  std::string state;
  std::string code;
  bool operator==(const CallbackQuery&) const = default;
};

// The pieces split at "&", each at its first "=" (pieces without one skipped); the last
// "state" and the last "code" win. Values are taken as they are (no percent-decoding), and
// each must have 1 to 256 characters of A-Z a-z 0-9 "-" "_"; otherwise none.
std::optional<CallbackQuery> parse_callback_query(std::string_view query);

struct LoopbackPreflight {
  bool operator==(const LoopbackPreflight&) const = default;
};
struct LoopbackCallback {
  std::string state;
  std::string code;
  bool operator==(const LoopbackCallback&) const = default;
};
// `reason`: "not a GET", "no code or state", "not the callback" or "another origin".
struct LoopbackRefused {
  std::string reason;
  bool operator==(const LoopbackRefused&) const = default;
};
using LoopbackRequest = std::variant<LoopbackPreflight, LoopbackCallback, LoopbackRefused>;

// Reads a request head (the text up to and past its blank line). The first Origin header
// (name in any case, value trimmed) must be exactly `expected_origin` when there is one.
LoopbackRequest parse_loopback_request(std::string_view text, std::string_view expected_origin);

// The whole answer: "204 No Content" to a preflight and "200 OK" to a callback, both with
// the CORS and Private Network Access lines naming `origin`; "404 Not Found" without them
// to a refusal. Never a body.
std::string loopback_answer(const LoopbackRequest& request, std::string_view origin);

// The bytes of one connection as they arrive, until the head is complete. A head is
// complete at the first CR LF CR LF; everything read by then must be UTF-8. More than 8192
// bytes without a blank line, or bytes that are not UTF-8, make the connection unusable.
class LoopbackHead {
 public:
  enum class Step { NeedMore, Complete, Unusable };

  // Adds one read's bytes (at most kLoopbackReadStep from the socket).
  Step add(std::string_view bytes);
  // The request text once add() gave Complete.
  const std::string& text() const { return buffer_; }

 private:
  std::string buffer_;
  Step step_ = Step::NeedMore;
};

}  // namespace brivane_core::auth

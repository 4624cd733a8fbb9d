/*
 * Pins down how loopback requests are read and answered, without a socket. Whole request texts go
 * through parse_loopback_request, bare queries through parse_callback_query and chunks of bytes
 * through LoopbackHead, while answers are compared byte for byte. Expected answers are written out
 * in full, so a change of wording or order in them fails here.
 */
#include "core/src/auth/loopback_request.h"

#include <gtest/gtest.h>

#include <string>

namespace brivane_core::auth {
namespace {

constexpr std::string_view kOrigin = "https://api.brivane.test";

// `headers` must bring its own CR LF after each line; the last one added here makes the blank
// line. Left empty, the request has no Origin.
std::string head(std::string_view request_line, std::string_view headers = "") {
  return std::string(request_line) + "\r\nHost: 127.0.0.1:50123\r\n" + std::string(headers) + "\r\n";
}

// Pins the edges as well as the plain cases: 256 characters of state pass and 257 do not. The last
// case skips head(), so its only line has neither version nor CR LF and the target runs to the end
// of the text.
TEST(LoopbackRequest, ReadsTheRequestAsTheListenerAnswersIt) {
  const std::string origin_line = "Origin: https://api.brivane.test\r\n";
  struct Case {
    std::string name;
    std::string text;
    LoopbackRequest expected;
  } cases[] = {
      {"callback", head("GET /callback?code=c1&state=s1 HTTP/1.1", origin_line), LoopbackCallback{"s1", "c1"}},
      {"callback without an Origin", head("GET /callback?state=s1&code=c1 HTTP/1.1"), LoopbackCallback{"s1", "c1"}},
      {"preflight", head("OPTIONS /callback?code=a&state=b HTTP/1.1", origin_line), LoopbackPreflight{}},
      {"preflight without a query", head("OPTIONS /callback HTTP/1.1", origin_line),
       LoopbackRefused{"not the callback"}},
      {"lower-case name, spaces around the value",
       head("GET /callback?code=c&state=s HTTP/1.1", "origin:   https://api.brivane.test  \r\n"),
       LoopbackCallback{"s", "c"}},
      {"the host in upper case", head("GET /callback?code=c&state=s HTTP/1.1", "Origin: https://API.BRIVANE.TEST\r\n"),
       LoopbackRefused{"another origin"}},
      {"the first Origin decides",
       head("GET /callback?code=c&state=s HTTP/1.1", origin_line + "Origin: https://evil.test\r\n"),
       LoopbackCallback{"s", "c"}},
      {"a second Origin cannot win",
       head("GET /callback?code=c&state=s HTTP/1.1", "Origin: https://evil.test\r\n" + origin_line),
       LoopbackRefused{"another origin"}},
      {"a percent escape", head("GET /callback?state=abc&code=x%2Fy HTTP/1.1", origin_line),
       LoopbackRefused{"no code or state"}},
      {"the last state wins", head("GET /callback?code=1&state=s1&state=s2 HTTP/1.1", origin_line),
       LoopbackCallback{"s2", "1"}},
      {"a state of 257 characters", head("GET /callback?code=c&state=" + std::string(257, 'a') + " HTTP/1.1"),
       LoopbackRefused{"no code or state"}},
      {"a state of 256 characters", head("GET /callback?code=c&state=" + std::string(256, 'a') + " HTTP/1.1"),
       LoopbackCallback{std::string(256, 'a'), "c"}},
      {"no code", head("GET /callback?state=s HTTP/1.1"), LoopbackRefused{"no code or state"}},
      {"an empty code", head("GET /callback?state=s&code= HTTP/1.1"), LoopbackRefused{"no code or state"}},
      {"another path", head("GET /callback/x?code=c&state=s HTTP/1.1"), LoopbackRefused{"not the callback"}},
      {"the root", head("GET /?code=c&state=s HTTP/1.1"), LoopbackRefused{"not the callback"}},
      {"a POST", head("POST /callback?code=c&state=s HTTP/1.1"), LoopbackRefused{"not a GET"}},
      {"a lower-case method", head("get /callback?code=c&state=s HTTP/1.1"), LoopbackRefused{"not a GET"}},
      {"a request line without a space", head("GET"), LoopbackRefused{"not the callback"}},
      {"a target up to the end of the line", "GET /callback?code=c&state=s", LoopbackCallback{"s", "c"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_loopback_request(c.text, kOrigin), c.expected) << c.name;
  }
}

TEST(LoopbackRequest, AnswersExactlyWithCorsOnlyForThePagesOwnRequests) {
  const std::string cors =
      "Access-Control-Allow-Origin: https://api.brivane.test\r\nAccess-Control-Allow-Methods: GET\r\n"
      "Access-Control-Allow-Private-Network: true\r\nVary: Origin\r\n";
  // Successes and refusals both end in this; the CORS lines come between it and the status line.
  const std::string tail = "Content-Type: text/plain\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  EXPECT_EQ(loopback_answer(LoopbackPreflight{}, kOrigin), "HTTP/1.1 204 No Content\r\n" + cors + tail);
  EXPECT_EQ(loopback_answer(LoopbackCallback{"s", "c"}, kOrigin), "HTTP/1.1 200 OK\r\n" + cors + tail);
  EXPECT_EQ(loopback_answer(LoopbackRefused{"another origin"}, kOrigin), "HTTP/1.1 404 Not Found\r\n" + tail);
}

TEST(CallbackQuery, TakesValuesAsTheyAreAndChecksBoth) {
  EXPECT_EQ(parse_callback_query("code=a-b_C9&state=Zz"), (CallbackQuery{"Zz", "a-b_C9"}));
  EXPECT_EQ(parse_callback_query("x&code=c&&y=1&state=s&"), (CallbackQuery{"s", "c"}));  // pieces without "=" skipped
  EXPECT_EQ(parse_callback_query("code=c=d&state=s"), std::nullopt);                     // "=" is not allowed
  // No form decoding: "+" stays a plus sign, which is outside the allowed set.
  EXPECT_EQ(parse_callback_query("code=c+d&state=s"), std::nullopt);
  // The last code wins before it is checked, so the good "c" does not rescue the query.
  EXPECT_EQ(parse_callback_query("code=c&state=s&code=" + std::string(257, 'x')), std::nullopt);
  // Keys match by case, so "Code" is ignored and the code is missing.
  EXPECT_EQ(parse_callback_query("Code=c&state=s"), std::nullopt);
  // An empty query still passes once through the loop, as one piece without "=".
  EXPECT_EQ(parse_callback_query(""), std::nullopt);
}

TEST(LoopbackHead, EndsAtTheBlankLineWithinTheLimit) {
  {
    LoopbackHead head;
    EXPECT_EQ(head.add("GET /callback?code=c&state=s HTTP/1.1\r\nHost: x\r"), LoopbackHead::Step::NeedMore);
    // The buffer now ends in CR LF CR, three of the four bytes, which is why add() looks back
    // three bytes.
    EXPECT_EQ(head.add("\n\r"), LoopbackHead::Step::NeedMore);
    EXPECT_EQ(head.add("\nafter"), LoopbackHead::Step::Complete);  // the blank line across reads
    // Bytes read past the blank line stay in the text.
    EXPECT_EQ(head.text(), "GET /callback?code=c&state=s HTTP/1.1\r\nHost: x\r\n\r\nafter");
  }
  {
    // 8192 bytes in 1024-byte reads without a blank line: the ninth read is refused.
    LoopbackHead head;
    const std::string step(kLoopbackReadStep, 'a');
    for (int i = 0; i < 8; ++i) EXPECT_EQ(head.add(step), LoopbackHead::Step::NeedMore);
    // 8192 + 812 bytes is over the limit, and that check comes before the search, so the blank
    // line in this read does not help.
    EXPECT_EQ(head.add(std::string(808, 'a') + "\r\n\r\n"), LoopbackHead::Step::Unusable);
  }
  {
    // Exactly 8192 bytes with the blank line at the end is a head.
    LoopbackHead head;
    // 8188 + 4 bytes: reaching the limit is allowed, passing it is not.
    EXPECT_EQ(head.add(std::string(kLoopbackHeadLimit - 4, 'a') + "\r\n\r\n"), LoopbackHead::Step::Complete);
  }
  {
    LoopbackHead head;
    // 0xC3 opens a two-byte character, but 0x28 is "(" and no continuation byte. The fault is
    // noticed only once the head ends.
    EXPECT_EQ(head.add("GET /callback?code=c&state=s HTTP/1.1\r\nX: \xC3\x28\r\n\r\n"), LoopbackHead::Step::Unusable);
  }
  {
    // Bytes after the blank line count too.
    LoopbackHead head;
    // 0xFF occurs nowhere in UTF-8, so no later byte could complete it.
    EXPECT_EQ(head.add("GET / HTTP/1.1\r\n\r\n\xFF"), LoopbackHead::Step::Unusable);
  }
}

}  // namespace
}  // namespace brivane_core::auth

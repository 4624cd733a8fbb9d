/*
 * Answers a browser's sign-in request with a page whose script hands a one-time code back to the
 * app. sign_in_page decodes the query, refuses with a 400 page at the first value that does not
 * fit, and only then registers a new code with the Mothership. The code is stored with the
 * request's challenge, so exchanging it later takes the matching verifier.
 */
#include "tools/standin/sign_in_routes.h"

#include <openssl/rand.h>

#include <fmt/format.h>

#include <map>
#include <stdexcept>

#include "core/src/encoding/base64.h"

namespace brivane_standin {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// application/x-www-form-urlencoded back to text; none for a broken percent escape.
std::optional<std::string> form_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out.push_back(' ');
    } else if (text[i] == '%') {
      // An escape cut off by the end of the text gives -1 and is refused like a wrong digit. "%41"
      // gives 4 and 1, so 4 * 16 + 1 = 65, the letter A.
      const int high = i + 1 < text.size() ? hex_value(text[i + 1]) : -1;
      const int low = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
      if (high < 0 || low < 0) return std::nullopt;
      out.push_back(static_cast<char>(high * 16 + low));
      // Skips the two digits; the loop's own step passes the percent sign.
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// The query's pairs, decoded; the first of a repeated key counts. None when one is broken.
std::optional<std::map<std::string, std::string>> query_pairs(std::string_view query) {
  std::map<std::string, std::string> pairs;
  while (!query.empty()) {
    const auto end = query.find('&');
    const std::string_view piece = query.substr(0, end);
    const auto equals = piece.find('=');
    auto key = form_decode(piece.substr(0, equals));
    // Only the first "=" splits, so "a=b=c" has the value "b=c", and a piece without one is a key
    // with an empty value.
    auto value = form_decode(equals == std::string_view::npos ? std::string_view() : piece.substr(equals + 1));
    if (!key || !value) return std::nullopt;
    // emplace leaves an existing key alone, which is what makes the first of a repeated key count.
    pairs.emplace(std::move(*key), std::move(*value));
    if (end == std::string_view::npos) break;
    query.remove_prefix(end + 1);
  }
  return pairs;
}

// Both bounds are inclusive. Widening the accepted characters would break the page, which inserts
// the state unescaped into HTML, a URL and a script string.
bool is_token(std::string_view text, std::size_t min, std::size_t max) {
  if (text.size() < min || text.size() > max) return false;
  for (char c : text) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) {
      return false;
    }
  }
  return true;
}

std::optional<unsigned> port_of(std::string_view text) {
  // Five digits reach 99999 at most, so the sum cannot overflow before the range check. Leading
  // zeros are accepted: "00080" is 80.
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned port = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + static_cast<unsigned>(c - '0');
  }
  if (port == 0 || port > 65535) return std::nullopt;
  return port;
}

std::string new_code() {
  unsigned char raw[32];
  if (RAND_bytes(raw, sizeof raw) != 1) throw std::runtime_error("stand-in: no random bytes");
  return brivane_core::encoding::base64url_encode(std::string_view(reinterpret_cast<const char*>(raw), sizeof raw));
}

Response html(std::uint32_t status, std::string body) {
  Response response;
  response.status = status;
  response.headers.push_back({"Content-Type", "text/html; charset=utf-8"});
  response.headers.push_back({"Cache-Control", "no-store"});
  response.body = std::move(body);
  return response;
}

// Every text below is fixed or checked to be of A-Z a-z 0-9 "-" "_" only, so nothing needs
// escaping inside the HTML or the script.
Response refused(std::string_view why) {
  return html(400, fmt::format("<!doctype html><html><head><meta charset=\"utf-8\"><title>Sign-in refused</title>"
                               "</head><body><p id=\"status\">{}</p></body></html>",
                               why));
}

// Uses the constants code, state and port that the page declares just before it. A failed fetch
// falls back to the app link, but an answer with an error status does not. It is passed to the
// formatter as an argument, so its braces need no doubling.
constexpr std::string_view kScript = R"(
const query = "code=" + encodeURIComponent(code) + "&state=" + encodeURIComponent(state);
const status = document.getElementById("status");
function openApp() {
  status.textContent = "Opening BRIVANE Companion";
  location.href = "brivane-companion://auth?" + query;
}
async function handBack() {
  if (port === null) { openApp(); return; }
  try {
    const answer = await fetch("http://127.0.0.1:" + port + "/callback?" + query);
    status.textContent = answer.ok ? "Signed in: you can go back to BRIVANE Companion" : "The app refused the code";
    document.title = answer.ok ? "Signed in" : "Refused";
  } catch (error) {
    openApp();
  }
}
handBack();
)";

}  // namespace

Response sign_in_page(Mothership& mothership, const SignInOptions& options, std::string_view query,
                      std::string_view origin) {
  auto pairs = query_pairs(query);
  if (!pairs) return refused("The request's query is not well formed.");
  // A missing parameter reads as empty, so the checks below refuse both alike.
  auto value = [&](const char* key) -> std::string {
    auto found = pairs->find(key);
    return found == pairs->end() ? std::string() : found->second;
  };
  if (value("client_id") != options.client_id) return refused("This client does not sign in here.");
  if (value("response_type") != "code") return refused("Only the code response type is offered.");
  if (value("code_challenge_method") != "S256") return refused("Only the S256 challenge method is offered.");
  const std::string challenge = value("code_challenge");
  // A SHA-256 digest has 256 bits; at 6 bits a character that makes 43 in base64url without
  // padding.
  if (!is_token(challenge, 43, 43)) return refused("The code challenge must have 43 characters.");
  const std::string state = value("state");
  if (!is_token(state, 1, 256)) return refused("The state is missing or not well formed.");
  std::optional<unsigned> port;
  // Presence is tested apart from the value, so an empty "loopback_port=" is refused instead of
  // passing for absent.
  if (pairs->contains("loopback_port")) {
    port = port_of(value("loopback_port"));
    if (!port) return refused("The loopback port is not a port.");
  }

  // Made after the last check, so a refused request leaves no code behind.
  const std::string code = new_code();
  mothership.add_challenge_code(code, options.demo_account, options.client_id, challenge);

  const std::string back = fmt::format("code={}&state={}", code, state);
  std::string callback_meta;
  if (port) {
    callback_meta =
        fmt::format("<meta name=\"brivane-callback\" content=\"http://127.0.0.1:{}/callback?{}\">", *port, back);
  }
  // Without a port the script gets null and opens the app link at once, and the callback tag is
  // left out.
  return html(200, fmt::format("<!doctype html><html><head><meta charset=\"utf-8\"><title>Signing in</title>"
                               "<meta name=\"brivane-origin\" content=\"{}\">{}"
                               "<meta name=\"brivane-app-link\" content=\"brivane-companion://auth?{}\"></head>"
                               "<body><p id=\"status\">Signing in the demo account</p><script>"
                               "const code = \"{}\"; const state = \"{}\"; const port = {};{}</script></body></html>",
                               origin, callback_meta, back, code, state,
                               port ? std::to_string(*port) : std::string("null"), kScript));
}

}  // namespace brivane_standin

// A small blocking HTTPS client for fetching one resource (a cover), with the TLS set-up
// that the HTTP layer uses too (platform/tls_client.h); one GET per connection;
// the whole fetch, redirects included, within one time limit; a body of bounded size;
// redirects followed only to https: URLs.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivane_platform::linux_backend {

struct HttpsGetOptions {
  std::chrono::milliseconds limit{5000};
  std::size_t max_body = 8388608;
  int max_redirects = 5;
  // Certificates (PEM) to trust beside the system's; empty for none.
  std::string extra_trusted_ca_pem;
};

struct HttpsAnswer {
  // The body's length when the server told it or the whole body was read; none when the
  // body runs past max_body.
  std::optional<std::uint64_t> size;
  // The body, read only when it fits within max_body.
  std::vector<std::uint8_t> body;
};

// GETs the URL; the error says what failed ("the connection to {host} is refused: ...",
// "{host} answered 404", "the answer moved to another scheme (http)", "no answer within
// 5000 ms", ...).
std::expected<HttpsAnswer, std::string> https_get(std::string_view url, const HttpsGetOptions& options = {});

}  // namespace brivane_platform::linux_backend

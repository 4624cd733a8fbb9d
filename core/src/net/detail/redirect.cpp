/*
 * Builds the next request of a redirect chain from the one just answered. The location is resolved
 * against the answered URL and parsed, then a copy of the request is aimed at the new origin and
 * target and loses the headers that must not travel on. The request passed in stays unchanged, and
 * a refusal comes back as text.
 */
#include "core/src/net/detail/redirect.h"

#include <algorithm>

#include "core/src/net/detail/url.h"

namespace brivane_core::net::detail {

bool is_redirect(std::uint32_t status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

namespace {

// Removes each header that matches one of the names, repeated headers included.
void remove_headers(std::vector<HttpHeader>& headers, std::initializer_list<std::string_view> names) {
  std::erase_if(headers, [&](const HttpHeader& header) {
    return std::any_of(names.begin(), names.end(),
                       [&](std::string_view name) { return header_name_equals(header.name, name); });
  });
}

}  // namespace

std::expected<RedirectHop, std::string> follow_redirect(const WireRequest& request, std::string_view current_url,
                                                        std::uint32_t status, std::string_view location) {
  auto next_url = resolve_reference(current_url, location);
  if (!next_url) return std::unexpected(next_url.error());
  auto parsed = parse_url(*next_url);
  if (!parsed) return std::unexpected(std::string("the redirect's location: ") + parsed.error());
  // parse_url accepts http as well, so this check is what keeps a chain on https.
  if (parsed->scheme != "https") return std::unexpected(std::string("a redirect from https to http is refused"));

  RedirectHop hop{std::move(*next_url), request};
  hop.request.origin = parsed->origin;
  hop.request.target = parsed->target;
  // A POST answered 302 becomes a GET, a PUT answered 302 stays a PUT with its body, and a HEAD
  // answered 303 stays a HEAD.
  const bool to_get =
      (status == 303 && request.method != "HEAD") || ((status == 301 || status == 302) && request.method == "POST");
  if (to_get) {
    hop.request.method = "GET";
    hop.request.body.reset();
    // These describe a body that is no longer sent.
    remove_headers(hop.request.headers, {"Content-Type", "Content-Length"});
  }
  // Host and port both count: going from port 8443 to 9443 on one host drops the credentials. A
  // later hop back does not restore them, because it starts from the stripped copy.
  if (!(parsed->origin == request.origin)) {
    remove_headers(hop.request.headers, {"Authorization", "Cookie", "Proxy-Authorization"});
  }
  return hop;
}

}  // namespace brivane_core::net::detail

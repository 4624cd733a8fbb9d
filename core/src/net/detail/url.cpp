/*
 * Turns URL text into the pieces a request needs and back into a Host header. parse_url copies the
 * scheme, origin and target out of Boost.URL's view, resolve_reference makes a Location absolute
 * so that it can be parsed the same way, and host_header writes an origin as text. Hosts are
 * normalized while parsing, which lets origins be compared field by field.
 */
#include "core/src/net/detail/url.h"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include <fmt/format.h>

#include "platform/ascii.h"

namespace brivane_core::net::detail {

namespace urls = boost::urls;

std::expected<ParsedUrl, std::string> parse_url(std::string_view url) {
  // parse_uri requires a scheme, so "/relative" already fails here.
  auto parsed = urls::parse_uri(url);
  if (!parsed) return std::unexpected(std::string("the URL does not parse"));
  // The view points into the characters of `url`, so whatever is returned has to be copied into
  // `out`.
  const urls::url_view& view = *parsed;
  ParsedUrl out;
  out.scheme = brivane_platform::ascii_lower(std::string(view.scheme()));
  if (out.scheme != "https" && out.scheme != "http")
    return std::unexpected(std::string("the URL's scheme is not https"));
  if (!view.has_authority() || view.encoded_host().empty())
    return std::unexpected(std::string("the URL names no host"));
  if (view.has_userinfo()) return std::unexpected(std::string("the URL carries user information"));
  switch (view.host_type()) {
    // host_address leaves out the brackets, as Origin expects: "[::1]" becomes "::1".
    case urls::host_type::ipv6: out.origin.host = view.host_address(); break;
    case urls::host_type::ipvfuture: return std::unexpected(std::string("the URL's host is not supported"));
    // Lower case makes "Example.COM" and "example.com" the same origin.
    default: out.origin.host = brivane_platform::ascii_lower(std::string(view.encoded_host())); break;
  }
  if (view.has_port()) {
    if (view.port().empty() || view.port_number() == 0)
      return std::unexpected(std::string("the URL's port is not valid"));
    out.origin.port = view.port_number();
  } else {
    out.origin.port = out.scheme == "https" ? 443 : 80;
  }
  out.target = view.encoded_path().empty() ? std::string("/") : std::string(view.encoded_path());
  if (view.has_query()) {
    out.target += '?';
    out.target += std::string(view.encoded_query());
  }
  return out;
}

std::expected<std::string, std::string> resolve_reference(std::string_view base, std::string_view reference) {
  auto base_url = urls::parse_uri(base);
  auto ref = urls::parse_uri_reference(reference);
  if (!base_url || !ref) return std::unexpected(std::string("the redirect's location does not parse"));
  urls::url out;
  if (auto resolved = urls::resolve(*base_url, *ref, out); !resolved) {
    return std::unexpected(std::string("the redirect's location does not resolve"));
  }
  out.remove_fragment();
  return std::string(out.buffer());
}

std::string host_header(const Origin& origin) {
  // Neither a name nor an IPv4 address contains a colon, so one marks an IPv6 address.
  const bool ipv6 = origin.host.find(':') != std::string::npos;
  std::string host = ipv6 ? fmt::format("[{}]", origin.host) : origin.host;
  if (origin.port != 443) host += fmt::format(":{}", origin.port);
  return host;
}

}  // namespace brivane_core::net::detail

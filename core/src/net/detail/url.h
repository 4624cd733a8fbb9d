// The URLs the HTTP client sends to: parsing one into its origin and request target, and
// resolving a redirect's Location against the URL that was answered.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/src/net/detail/wire.h"

namespace brivane_core::net::detail {

struct ParsedUrl {
  std::string scheme;  // lower case
  Origin origin;
  std::string target;  // "/" when the path is empty; the query kept, the fragment dropped
};

// An absolute http or https URL; the error says why it is refused (never repeating it).
std::expected<ParsedUrl, std::string> parse_url(std::string_view url);

// The absolute URL that `reference` (a Location value, absolute or relative) names when
// read against `base`.
std::expected<std::string, std::string> resolve_reference(std::string_view base, std::string_view reference);

// "host" or "host:port" ("[::1]:8443"), as the Host header gives it for https.
std::string host_header(const Origin& origin);

}  // namespace brivane_core::net::detail

// How the HTTP client follows a redirect: which answers are redirects, and the request that
// follows one. Tokens stay with their origin: a redirect elsewhere drops Authorization, and
// one from https to http is refused.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/src/net/detail/wire.h"

namespace brivane_core::net::detail {

// 301, 302, 303, 307 and 308.
bool is_redirect(std::uint32_t status);

struct RedirectHop {
  std::string url;
  WireRequest request;
};

// The request to send after `request` (sent to `current_url`) was answered `status` with
// `location`; the error is why it is not followed. 303, and 301 or 302 to a POST, turn the
// request into a GET without body; 307 and 308 keep method and body.
std::expected<RedirectHop, std::string> follow_redirect(const WireRequest& request, std::string_view current_url,
                                                        std::uint32_t status, std::string_view location);

}  // namespace brivane_core::net::detail

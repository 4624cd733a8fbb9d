// Opening the companion link: the WebSocket at the link's address with the account's
// token and the client's User-Agent, over the companion service's TLS set-up, within 20 s.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/src/error/core_error.h"
#include "core/src/net/http_client.h"
#include "core/src/net/websocket.h"
#include "core/src/runtime/clock.h"

namespace brivane_core::companion {

inline constexpr std::chrono::seconds kLinkOpenLimit{20};

// Why the link did not open: the service answered the upgrade with another status, or
// the opening failed (a Transport error).
struct LinkOpenError {
  std::optional<std::uint32_t> refused_status;
  CoreError error;  // Transport when not refused
};

// "{companion_url with wss://}/computers/{id escaped}/link".
std::string link_address(std::string_view companion_url, std::string_view computer_id);

// False for a byte below 0x20 other than tab, or 0x7F: such a text cannot be a header value.
bool is_header_value(std::string_view value);

// Opens the link. `tls_from` is the companion service's HTTP client, whose TLS set-up the
// link shares; the limit runs on `clock`.
boost::asio::awaitable<std::expected<net::WebSocket, LinkOpenError>> open_link(const net::HttpClient& tls_from,
                                                                               std::shared_ptr<runtime::Clock> clock,
                                                                               std::string address,
                                                                               std::string_view access_token,
                                                                               std::string_view user_agent);

}  // namespace brivane_core::companion

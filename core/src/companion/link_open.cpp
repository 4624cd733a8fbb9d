/*
 * Builds the link's address and opens the WebSocket there, turning each way the opening can fail
 * into a LinkOpenError. Header texts are checked before any connection is tried. After that, the
 * kind of failure decides the log line and whether the caller gets an HTTP status, a timeout or a
 * general transport error.
 */
#include "core/src/companion/link_open.h"

#include "core/log-file/src/log.h"
#include "core/src/companion/link.h"
#include "core/src/net/percent_encode.h"

namespace brivane_core::companion {

namespace asio = boost::asio;

std::string link_address(std::string_view companion_url, std::string_view computer_id) {
  std::string base(companion_url);
  constexpr std::string_view kHttps = "https://";
  if (auto at = base.find(kHttps); at != std::string::npos) base.replace(at, kHttps.size(), "wss://");
  return base + "/computers/" + net::percent_encode_segment(computer_id) + "/link";
}

bool is_header_value(std::string_view value) {
  for (char c : value) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and non-ASCII
    // text would be refused as control characters.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7F) return false;
  }
  return true;
}

// The client, token and user agent are held by reference or view, so the caller must keep them
// alive until the awaited call ends.
asio::awaitable<std::expected<net::WebSocket, LinkOpenError>> open_link(const net::HttpClient& tls_from,
                                                                        std::shared_ptr<runtime::Clock> clock,
                                                                        std::string address,
                                                                        std::string_view access_token,
                                                                        std::string_view user_agent) {
  const auto other = [] { return LinkOpenError{std::nullopt, CoreError::transport(TransportReason::Other)}; };
  const std::string authorization = "Bearer " + std::string(access_token);
  if (!is_header_value(authorization) || !is_header_value(user_agent)) co_return std::unexpected(other());
  std::vector<net::HttpHeader> headers{{"Authorization", authorization}, {"User-Agent", std::string(user_agent)}};

  auto opening =
      net::WebSocket::open(tls_from, std::move(address), std::move(headers), std::move(clock), kLinkOpenLimit);
  auto opened = co_await std::move(opening);
  if (opened) co_return std::move(*opened);
  const auto& failure = opened.error();
  using Kind = net::WebSocketOpenFailure::Kind;
  // Failed leaves the switch for the general error at the end; the other kinds return from their
  // own case.
  switch (failure.kind) {
    case Kind::Address:
      brivane_log::error(kLinkTarget, "Companion: the link address does not form a request: {}", failure.text);
      co_return std::unexpected(other());
    case Kind::TimedOut:
      brivane_log::info(kLinkTarget, "Companion: the link did not open within {} s", kLinkOpenLimit.count());
      co_return std::unexpected(LinkOpenError{std::nullopt, CoreError::transport(TransportReason::Timeout)});
    case Kind::Refused:
      brivane_log::info(kLinkTarget, "Companion: the link was refused with {}", failure.text);
      // A Refused failure must carry its status, as it is dereferenced here.
      co_return std::unexpected(LinkOpenError{failure.refused_status, CoreError::http(*failure.refused_status)});
    case Kind::Failed: break;
  }
  brivane_log::info(kLinkTarget, "Companion: the link did not open: {}", failure.text);
  co_return std::unexpected(other());
}

}  // namespace brivane_core::companion

// WebSocket: one client WebSocket connection over TLS (wss), opened with the TLS set-up of
// an HttpClient (the system's trust store, any extra authority that client was given, the
// host name verified, SNI for names).
//
// A reader of its own takes the messages off the connection one at a time and hands each
// over to receive(); it reads the next only once the last was taken, so at most one message
// waits outside the connection. Waiting (ready()) may be cancelled by a timer that won a
// race without losing a message or disturbing the read under way.
//
// Dropping the WebSocket drops the connection at once, without a close frame. Ping frames
// from the peer are answered by the protocol layer; the connection sends no pings of its own.
// All operations of one WebSocket must run on the executor (strand) that opened it.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/src/net/http_client.h"
#include "core/src/net/http_header.h"
#include "core/src/runtime/clock.h"

namespace brivane_core::net {

namespace detail {
struct ParsedUrl;
}  // namespace detail

struct WebSocketEvent {
  enum class Kind {
    Text,    // a text message: `data`
    Binary,  // a binary message: `data`
    Closed,  // the peer closed the link: a close frame (`close_code` when it had one) or the stream's end
    Failed,  // reading failed: `data` is the error's text
  };
  Kind kind = Kind::Failed;
  std::string data;
  std::optional<std::uint16_t> close_code;
};

struct WebSocketOpenFailure {
  enum class Kind {
    Address,   // the address does not form a request
    TimedOut,  // the limit passed before the link was open
    Refused,   // an HTTP answer other than the upgrade: `refused_status`
    Failed,    // name lookup, connect, TLS or the upgrade failed
  };
  Kind kind = Kind::Failed;
  std::optional<std::uint32_t> refused_status;
  // "401 Unauthorized" for a refusal, else the error's text (never the URL or a header value).
  std::string text;
};

struct WebSocketOptions {
  // A message longer than this is not read whole: reading fails.
  std::size_t max_message_bytes = 1024 * 1024;
};

class WebSocket {
 public:
  // Connects to `url` ("wss://host[:port]/path"): TCP, TLS as `tls_from` sets it up, the
  // upgrade with `headers` added, all within `limit` on `clock` (a name lookup that hangs
  // is left behind, not waited for).
  static boost::asio::awaitable<std::expected<WebSocket, WebSocketOpenFailure>> open(
      const HttpClient& tls_from, std::string url, std::vector<HttpHeader> headers,
      std::shared_ptr<runtime::Clock> clock, runtime::Clock::Duration limit, WebSocketOptions options = {});

  WebSocket(WebSocket&&) noexcept;
  WebSocket& operator=(WebSocket&&) noexcept;
  WebSocket(const WebSocket&) = delete;
  WebSocket& operator=(const WebSocket&) = delete;
  ~WebSocket();

  // Writes one text message; the error's text when the connection cannot take it.
  boost::asio::awaitable<std::expected<void, std::string>> send_text(std::string text);

  // The next message or the end; after Closed or Failed, the same end again.
  boost::asio::awaitable<WebSocketEvent> receive();

  // For a race against timers: waits until a message or the end is there, and takes
  // nothing, so that a wait that loses the race loses no message. Take it with
  // try_receive() once the race is decided.
  boost::asio::awaitable<void> ready();
  // The message or end that is there, if any; never waits.
  std::optional<WebSocketEvent> try_receive();

  struct State;

 private:
  explicit WebSocket(std::shared_ptr<State> state);
  static boost::asio::awaitable<std::expected<WebSocket, WebSocketOpenFailure>> connect(
      std::shared_ptr<const HttpClient::Core> core, detail::ParsedUrl parsed, std::vector<HttpHeader> headers,
      WebSocketOptions options);
  std::shared_ptr<State> state_;
};

}  // namespace brivane_core::net

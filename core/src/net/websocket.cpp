/*
 * Opens a WebSocket over TLS and passes what arrives to its owner through one shared State.
 * Opening checks the address and header values, then connects and upgrades under a single
 * deadline; the detached reader starts only after the upgrade has succeeded. The reader puts an
 * event in a slot and signals it, and the owner empties the slot and signals back, which lets the
 * reader go on. A mutex guards the slots, while the stream itself relies on the opener's strand.
 * Dropping the owner marks the State and closes the socket, and either one ends the reader.
 */
#include "core/src/net/websocket.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/websocket/error.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <fmt/format.h>

#include <mutex>

#include "core/src/net/detail/client_core.h"
#include "core/src/net/detail/connection.h"
#include "core/src/net/detail/deadline.h"
#include "core/src/net/detail/url.h"
#include "core/src/runtime/notify.h"

namespace brivane_core::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
namespace ssl = boost::asio::ssl;
using tcp = asio::ip::tcp;

namespace {

// Makes an awaited operation return its error code as a value instead of throwing it.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
constexpr std::string_view kScheme = "wss://";

bool header_value_fits(std::string_view value) {
  // A CR or LF would end the header line and let the rest of the value pass as another header. The
  // length 3 is explicit because the literal would otherwise stop at its NUL.
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace

// Held by the WebSocket, its reader and the closing posted by the destructor, so the stream
// outlives whichever of them finishes first.
struct WebSocket::State {
  explicit State(ssl::stream<tcp::socket> stream) : ws(std::move(stream)) {}

  websocket::stream<ssl::stream<tcp::socket>> ws;
  std::shared_ptr<const HttpClient::Core> core;  // keeps the TLS set-up alive

  // Guards ready, end and dropped, but not ws, which is used on its own executor only.
  std::mutex mutex;
  std::optional<WebSocketEvent> ready;  // a message that receive() has not taken yet
  std::optional<WebSocketEvent> end;    // Closed or Failed, given to every later receive()
  bool dropped = false;
  runtime::Notify filled;  // a message or the end is there
  runtime::Notify taken;   // the reader may read the next message
};

namespace {

// Turns the outcome of one read into an event. Call it before the next read starts, since
// got_text() describes the latest message.
WebSocketEvent event_of(const boost::system::error_code& ec, WebSocket::State& state, beast::flat_buffer& buffer) {
  WebSocketEvent event;
  if (!ec) {
    event.kind = state.ws.got_text() ? WebSocketEvent::Kind::Text : WebSocketEvent::Kind::Binary;
    event.data = beast::buffers_to_string(buffer.data());
  } else if (ec == websocket::error::closed) {
    event.kind = WebSocketEvent::Kind::Closed;
    const auto code = state.ws.reason().code;
    // A close frame may carry no status; close_code then stays empty instead of holding 0.
    if (code != websocket::close_code::none) event.close_code = static_cast<std::uint16_t>(code);
  } else if (ec == asio::error::eof || ec == ssl::error::stream_truncated) {
    // The stream ended without a close frame, perhaps without the TLS closing alert either: still
    // an end, not a failure.
    event.kind = WebSocketEvent::Kind::Closed;
  } else {
    event.kind = WebSocketEvent::Kind::Failed;
    event.data = ec.message();
  }
  return event;
}

// The reader: one message at a time, the next only once the last was taken.
asio::awaitable<void> read_each(std::shared_ptr<WebSocket::State> state) {
  beast::flat_buffer buffer;
  for (;;) {
    // async_read appends to the buffer, so without this the next message would begin with the last
    // one.
    buffer.clear();
    auto [ec, read] = co_await state->ws.async_read(buffer, kTuple);
    (void)read;
    WebSocketEvent event = event_of(ec, *state, buffer);
    const bool last = event.kind == WebSocketEvent::Kind::Closed || event.kind == WebSocketEvent::Kind::Failed;
    {
      std::lock_guard lock(state->mutex);
      // After a drop the read ends with an error of our own making, which nobody is left to
      // receive.
      if (state->dropped) co_return;
      if (last) {
        state->end = std::move(event);
      } else {
        state->ready = std::move(event);
      }
    }
    state->filled.notify();
    if (last) co_return;
    // Looks at the slot again after each wake, because the destructor signals taken as well and
    // then dropped decides.
    for (;;) {
      {
        std::lock_guard lock(state->mutex);
        if (state->dropped) co_return;
        if (!state->ready) break;
      }
      co_await state->taken.wait();
    }
  }
}

}  // namespace

WebSocket::WebSocket(std::shared_ptr<State> state) : state_(std::move(state)) {}
WebSocket::WebSocket(WebSocket&&) noexcept = default;

WebSocket& WebSocket::operator=(WebSocket&& other) noexcept {
  if (this != &other) {
    // Moves the old connection into a local whose destructor closes it. Overwriting state_ alone
    // would leave the reader holding the old State with its socket open.
    WebSocket dropped(std::move(*this));
    state_ = std::move(other.state_);
  }
  return *this;
}

WebSocket::~WebSocket() {
  // A moved-from WebSocket has no State and nothing to close.
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    state_->dropped = true;
  }
  // Wakes a reader that waits for its message to be taken; it finds dropped set and ends. A reader
  // inside async_read is ended by the close posted below, whose closure keeps the State alive
  // until it has run.
  state_->taken.notify();
  // The socket belongs to the opener's strand: closing it there ends the read under way.
  asio::post(state_->ws.get_executor(), [state = state_] {
    boost::system::error_code ignored;
    beast::get_lowest_layer(state->ws).close(ignored);
  });
}

namespace {

using OpenResult = std::expected<WebSocket, WebSocketOpenFailure>;

}  // namespace

asio::awaitable<OpenResult> WebSocket::connect(std::shared_ptr<const HttpClient::Core> core, detail::ParsedUrl parsed,
                                               std::vector<HttpHeader> headers, WebSocketOptions options) {
  using Failure = WebSocketOpenFailure;
  auto connecting = core->wire->pool().connect(parsed.origin);
  auto connected = co_await std::move(connecting);
  if (!connected) co_return std::unexpected(Failure{Failure::Kind::Failed, std::nullopt, connected.error().text});

  auto state = std::make_shared<State>(std::move((*connected)->stream));
  state->core = std::move(core);
  auto& ws = state->ws;
  ws.read_message_max(options.max_message_bytes);
  ws.set_option(websocket::stream_base::decorator([headers = std::move(headers)](websocket::request_type& request) {
    // set() replaces a header of the same name, so of two equal names the last one wins.
    for (const auto& header : headers) request.set(header.name, header.value);
  }));

  websocket::response_type response;
  auto [ec] = co_await ws.async_handshake(response, detail::host_header(parsed.origin), parsed.target, kTuple);
  if (ec) {
    if (ec == websocket::error::upgrade_declined) {
      const auto status = static_cast<std::uint32_t>(response.result_int());
      std::string reason(response.reason());
      // The reason phrase may be empty in an answer; the standard one for the status then fills
      // in, so a bare 401 still reads "401 Unauthorized".
      if (reason.empty()) reason = std::string(beast::http::obsolete_reason(response.result()));
      co_return std::unexpected(Failure{Failure::Kind::Refused, status, fmt::format("{} {}", status, reason)});
    }
    co_return std::unexpected(Failure{Failure::Kind::Failed, std::nullopt, "the upgrade failed: " + ec.message()});
  }
  // Runs on the stream's own executor, so its reads and the owner's writes do not touch the stream
  // at the same time. The reader holds its own reference to the State.
  asio::co_spawn(ws.get_executor(), read_each(state), asio::detached);
  co_return WebSocket(std::move(state));
}

asio::awaitable<OpenResult> WebSocket::open(const HttpClient& tls_from, std::string url,
                                            std::vector<HttpHeader> headers, std::shared_ptr<runtime::Clock> clock,
                                            runtime::Clock::Duration limit, WebSocketOptions options) {
  using Failure = WebSocketOpenFailure;
  if (!std::string_view(url).starts_with(kScheme)) {
    co_return std::unexpected(Failure{Failure::Kind::Address, std::nullopt, "the address is not a wss URL"});
  }
  auto parsed = detail::parse_url("https://" + url.substr(kScheme.size()));
  if (!parsed) co_return std::unexpected(Failure{Failure::Kind::Address, std::nullopt, parsed.error()});
  for (const auto& header : headers) {
    if (!header_value_fits(header.value)) {
      co_return std::unexpected(
          Failure{Failure::Kind::Address, std::nullopt, "a header value does not fit in a request"});
    }
  }
  // Fixed once before connecting, so lookup, TCP, TLS and upgrade share one limit instead of
  // getting one each.
  const auto deadline = clock->now() + limit;
  auto opening = detail::within_deadline<OpenResult>(
      clock, deadline,
      [core = tls_from.core(), parsed = std::move(*parsed), headers = std::move(headers), options]() mutable {
        return connect(std::move(core), std::move(parsed), std::move(headers), options);
      });
  auto outcome = co_await std::move(opening);
  // The outer value is missing only when the deadline won; connect()'s own failures travel in the
  // inner result.
  if (!outcome) co_return std::unexpected(Failure{Failure::Kind::TimedOut, std::nullopt, "the time limit passed"});
  co_return std::move(*outcome);
}

asio::awaitable<std::expected<void, std::string>> WebSocket::send_text(std::string text) {
  // Sets the type of the messages written from here on. The text lives in this coroutine's frame
  // until the write ends, and the next send must wait for that, since the stream allows one write
  // at a time.
  state_->ws.text(true);
  auto [ec, written] = co_await state_->ws.async_write(asio::buffer(text), kTuple);
  (void)written;
  if (ec) co_return std::unexpected(ec.message());
  co_return std::expected<void, std::string>();
}

std::optional<WebSocketEvent> WebSocket::try_receive() {
  std::unique_lock lock(state_->mutex);
  // The message goes first. The reader reads on only after the slot is empty, so an end cannot
  // overtake a message.
  if (state_->ready) {
    WebSocketEvent event = std::move(*state_->ready);
    state_->ready.reset();
    lock.unlock();
    state_->taken.notify();
    return event;
  }
  // Copied, not moved, so that later calls get the same end again.
  if (state_->end) return *state_->end;
  return std::nullopt;
}

asio::awaitable<void> WebSocket::ready() {
  for (;;) {
    {
      std::lock_guard lock(state_->mutex);
      // Checked before the first wait, so a message that is already there needs no new signal, and
      // again after each wake.
      if (state_->ready || state_->end) co_return;
    }
    co_await state_->filled.wait();
  }
}

asio::awaitable<WebSocketEvent> WebSocket::receive() {
  for (;;) {
    if (auto event = try_receive()) co_return std::move(*event);
    co_await state_->filled.wait();
  }
}

}  // namespace brivane_core::net

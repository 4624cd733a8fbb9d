/*
 * Opens verified TLS connections and keeps idle ones for reuse. Wire::create() prepares one TLS
 * context and moves it into the pool, which builds each connection from it. A request goes through
 * acquire(), which prefers an idle connection that passes a liveness check and otherwise runs
 * connect(): name lookup, TCP connect, socket options, handshake. Connections come back through
 * give_back(). The mutex guards only the idle list and is not held while a coroutine is suspended,
 * and failures are returned as values that carry a readable text.
 */
#include "core/src/net/detail/connection.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <openssl/ssl.h>

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "platform/tcp_keepalive.h"
#include "platform/tls_client.h"

namespace brivane_core::net::detail {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = asio::ip::tcp;

namespace {

// Makes each operation return its error code as the first element of a tuple instead of throwing.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

TransportError connect_error(const boost::system::error_code& code, std::string text) {
  return TransportError{TransportError::Stage::Connect, code, std::move(text)};
}

// True when an idle connection has nothing waiting on it: no stray bytes, no close from the
// peer. A server that closed an idle connection has sent its close alert or FIN, which a
// peek sees without waiting.
bool looks_alive(Connection& connection) {
  // Bytes left over from an earlier answer would be parsed as the start of the next one.
  if (connection.buffer.size() != 0) return false;
  auto& socket = connection.stream.next_layer();
  if (!socket.is_open()) return false;
  boost::system::error_code ec;
  socket.non_blocking(true, ec);
  if (ec) return false;
  char byte = 0;
  // Reads the raw socket beneath the TLS stream, and peeking leaves the byte in place, so the TLS
  // state is not disturbed.
  socket.receive(asio::buffer(&byte, 1), tcp::socket::message_peek, ec);
  // Would-block is the only good result: success means that unexpected bytes are waiting, and end
  // of file or another error means that the connection is finished.
  const bool alive = ec == asio::error::would_block;
  boost::system::error_code ignored;
  socket.non_blocking(false, ignored);
  return alive;
}

}  // namespace

std::expected<std::shared_ptr<Wire>, std::string> Wire::create(std::string_view extra_trusted_ca_pem) {
  ssl::context context(ssl::context::tls_client);
  if (auto set_up = brivane_platform::set_up_tls_client(context.native_handle(), extra_trusted_ca_pem); !set_up) {
    return std::unexpected(std::move(set_up).error());
  }
  return std::make_shared<Wire>(std::make_shared<ConnectionPool>(std::move(context)));
}

Wire::Wire(std::shared_ptr<ConnectionPool> pool) : pool_(std::move(pool)) {}
Wire::~Wire() = default;

std::unique_ptr<Connection> ConnectionPool::take_idle(const Origin& origin) {
  std::vector<std::unique_ptr<Connection>> dead;  // closed outside the lock
  std::lock_guard lock(mutex_);
  // Goes from the newest to the oldest, since give_back() appends. With A1, B1, A2 in the list and
  // a request for origin A, A2 is tried first, and A1 only if A2 is dead.
  for (auto it = idle_.end(); it != idle_.begin();) {
    --it;
    if (!(it->first == origin)) continue;
    auto connection = std::move(it->second);
    idle_.erase(it);
    if (looks_alive(*connection)) return connection;
    dead.push_back(std::move(connection));
  }
  return nullptr;
}

void ConnectionPool::give_back(const Origin& origin, std::unique_ptr<Connection> connection) {
  if (!connection || connection->buffer.size() != 0) return;
  // Declared before the lock and so destroyed after it is released: the evicted connection closes
  // without holding up other users of the pool.
  std::unique_ptr<Connection> dropped;
  std::lock_guard lock(mutex_);
  const auto same = std::count_if(idle_.begin(), idle_.end(), [&](const auto& entry) { return entry.first == origin; });
  // The limit is per origin. With 8 idle connections to this origin, the first in the list, which
  // is the oldest, makes room and the count is 8 again after the append.
  if (static_cast<std::size_t>(same) >= kMaxIdlePerOrigin) {
    auto oldest = std::find_if(idle_.begin(), idle_.end(), [&](const auto& entry) { return entry.first == origin; });
    dropped = std::move(oldest->second);
    idle_.erase(oldest);
  }
  idle_.emplace_back(origin, std::move(connection));
}

asio::awaitable<std::expected<std::unique_ptr<Connection>, TransportError>> ConnectionPool::acquire(
    const Origin& origin) {
  if (auto idle = take_idle(origin)) co_return idle;
  auto connected = co_await connect(origin);
  co_return connected;
}

asio::awaitable<std::expected<std::unique_ptr<Connection>, TransportError>> ConnectionPool::connect(
    const Origin& origin) {
  auto executor = co_await asio::this_coro::executor;

  tcp::resolver resolver(executor);
  const std::string service = std::to_string(origin.port);
  auto [resolve_ec, endpoints] = co_await resolver.async_resolve(origin.host, service, kTuple);
  if (resolve_ec) co_return std::unexpected(connect_error(resolve_ec, "dns error: " + resolve_ec.message()));

  auto connection = std::make_unique<Connection>(executor, context_);
  auto& socket = connection->stream.next_layer();
  // A name may resolve to several addresses; they are tried in turn until one accepts.
  auto [connect_ec, connected] = co_await asio::async_connect(socket, endpoints, kTuple);
  (void)connected;
  if (connect_ec)
    co_return std::unexpected(connect_error(connect_ec, "error trying to connect: " + connect_ec.message()));

  // This code is never read: a socket option that is refused does not end the attempt.
  boost::system::error_code option_ec;
  socket.set_option(tcp::no_delay(true), option_ec);
  socket.set_option(asio::socket_base::keep_alive(true), option_ec);
  brivane_platform::set_tcp_keepalive(socket.native_handle());

  SSL* ssl_handle = connection->stream.native_handle();
  // Has to come before the handshake, whose first message already carries the server name. A
  // failure here comes as text only, hence the empty error code.
  if (auto set_up = brivane_platform::set_up_tls_connection(ssl_handle, origin.host); !set_up) {
    co_return std::unexpected(connect_error({}, "error trying to connect: " + set_up.error()));
  }

  auto [handshake_ec] = co_await connection->stream.async_handshake(ssl::stream_base::client, kTuple);
  if (handshake_ec) {
    std::string text = "error trying to connect: TLS handshake failed: " + handshake_ec.message();
    // The handshake's own message does not say what was wrong with the certificate. The verify
    // result adds the reason in brackets, such as "(certificate has expired)", and nothing is
    // added when verification was not the cause.
    const long verify = SSL_get_verify_result(ssl_handle);
    if (verify != X509_V_OK) text += fmt::format(" ({})", X509_verify_cert_error_string(verify));
    co_return std::unexpected(connect_error(handshake_ec, std::move(text)));
  }
  co_return connection;
}

}  // namespace brivane_core::net::detail

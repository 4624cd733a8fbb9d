// A TLS connection of the HTTP client and the pool that keeps them alive between requests.
// Internal; only connection.cpp and exchange.cpp include it.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include <expected>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "core/src/net/detail/wire.h"

namespace brivane_core::net::detail {

struct Connection {
  Connection(const boost::asio::any_io_executor& executor, boost::asio::ssl::context& context)
      : stream(executor, context) {}

  boost::asio::ssl::stream<boost::asio::ip::tcp::socket> stream;
  boost::beast::flat_buffer buffer;  // bytes read beyond the last answer (none when idle)
};

class ConnectionPool {
 public:
  explicit ConnectionPool(boost::asio::ssl::context context) : context_(std::move(context)) {}

  // An idle connection to `origin` that still looks alive, else a new one: name lookup,
  // connect, keep-alive, TLS handshake with SNI and the host name verified. Failures are
  // Connect-stage errors.
  boost::asio::awaitable<std::expected<std::unique_ptr<Connection>, TransportError>> acquire(const Origin& origin);

  // Keeps a connection whose last answer was read completely, for the next request.
  void give_back(const Origin& origin, std::unique_ptr<Connection> connection);

  // Always a new connection, never pooled (the WebSocket client takes it over): name
  // lookup, connect, keep-alive, TLS handshake with SNI and the host name verified.
  boost::asio::awaitable<std::expected<std::unique_ptr<Connection>, TransportError>> connect(const Origin& origin);

 private:
  std::unique_ptr<Connection> take_idle(const Origin& origin);

  static constexpr std::size_t kMaxIdlePerOrigin = 8;

  boost::asio::ssl::context context_;
  std::mutex mutex_;
  std::vector<std::pair<Origin, std::unique_ptr<Connection>>> idle_;
};

}  // namespace brivane_core::net::detail

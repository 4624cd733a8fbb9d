/*
 * Implements the loopback listener and connection on Boost.Asio TCP sockets. listen_on_loopback
 * binds an acceptor to the IPv4 loopback address and wraps it in a TcpListener, whose accepts
 * yield TcpConnections. Socket errors come back as message text, except an aborted operation,
 * which is thrown so that cancellation travels up as an exception.
 */
#include "core/src/account/loopback_socket.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

namespace brivane_core::auth {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// Makes a co_await return the error code beside the result instead of throwing, so each method
// sorts its errors itself.
constexpr auto kTupled = asio::as_tuple(asio::use_awaitable);

class TcpConnection final : public LoopbackConnection {
 public:
  explicit TcpConnection(tcp::socket socket) : socket_(std::move(socket)) {}

  asio::awaitable<std::expected<std::size_t, std::string>> read_some(std::span<char> buffer) override {
    auto [error, read] = co_await socket_.async_read_some(asio::buffer(buffer.data(), buffer.size()), kTupled);
    if (error == asio::error::eof) co_return 0;
    if (error == asio::error::operation_aborted) throw boost::system::system_error(error);
    if (error) co_return std::unexpected(error.message());
    co_return read;
  }

  asio::awaitable<std::expected<void, std::string>> write_all(std::string_view bytes) override {
    // Completes only when all bytes are written or an error occurs. The bytes are viewed, not
    // copied, so the caller's text must live until then.
    auto [error, written] = co_await asio::async_write(socket_, asio::buffer(bytes.data(), bytes.size()), kTupled);
    if (error == asio::error::operation_aborted) throw boost::system::system_error(error);
    if (error) co_return std::unexpected(error.message());
    co_return std::expected<void, std::string>{};
  }

  void close() override {
    boost::system::error_code ignored;
    // Shutdown can fail, for instance when the peer has already gone; the error_code overloads
    // keep that from throwing, and the socket is closed regardless.
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
  }

 private:
  tcp::socket socket_;
};

class TcpListener final : public LoopbackListener {
 public:
  TcpListener(tcp::acceptor acceptor, std::uint16_t port) : acceptor_(std::move(acceptor)), port_(port) {}

  std::uint16_t port() const override { return port_; }

  asio::awaitable<std::expected<std::unique_ptr<LoopbackConnection>, std::string>> accept() override {
    auto [error, socket] = co_await acceptor_.async_accept(kTupled);
    // Returned as an ordinary error, this would make the accept loop log a failure, pause and
    // accept again instead of ending.
    if (error == asio::error::operation_aborted) throw boost::system::system_error(error);
    if (error) co_return std::unexpected(error.message());
    co_return std::make_unique<TcpConnection>(std::move(socket));
  }

  void close() override {
    boost::system::error_code ignored;
    acceptor_.close(ignored);
  }

 private:
  tcp::acceptor acceptor_;
  std::uint16_t port_;
};

}  // namespace

std::expected<std::unique_ptr<LoopbackListener>, std::string> listen_on_loopback(
    const asio::any_io_executor& executor) {
  boost::system::error_code error;
  tcp::acceptor acceptor(executor);
  // Port 0 lets the system choose a free port, so the real number has to be read back from
  // local_endpoint after the bind.
  const tcp::endpoint where(asio::ip::address_v4::loopback(), 0);
  if (acceptor.open(where.protocol(), error); error) return std::unexpected(error.message());
  if (acceptor.bind(where, error); error) return std::unexpected(error.message());
  if (acceptor.listen(asio::socket_base::max_listen_connections, error); error) return std::unexpected(error.message());
  const auto port = acceptor.local_endpoint(error).port();
  if (error) return std::unexpected(error.message());
  return std::make_unique<TcpListener>(std::move(acceptor), port);
}

}  // namespace brivane_core::auth

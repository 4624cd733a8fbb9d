/*
 * Accepts TLS connections on a loopback port and runs one coroutine for each, which reads a
 * request, awaits the handler's Response and carries out its kind. After a Reply the loop reads
 * the next request if the client keeps the connection alive; the other kinds end it. Impl is
 * shared with the coroutines started here, so connections may go on after the HttpsServer is
 * destroyed. SilentListener uses the same accept loop but just stores the sockets.
 */
#include "tools/standin/https_server.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>

#include <fmt/format.h>

#include "tools/standin/taken_connection.h"

#include <atomic>
#include <list>
#include <stdexcept>

namespace brivane_standin {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
using TlsStream = ssl::stream<tcp::socket>;

// Port 0 lets the system pick a free port, which port() reads back from the bound acceptor. The
// calls throw on failure, so the listener's constructor fails too.
tcp::acceptor listen_on_loopback(const asio::any_io_executor& executor) {
  tcp::acceptor acceptor(executor);
  const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  acceptor.open(endpoint.protocol());
  acceptor.set_option(asio::socket_base::reuse_address(true));
  acceptor.bind(endpoint);
  acceptor.listen();
  return acceptor;
}

// Hands every accepted connection to `take` until the acceptor is closed.
template <typename Take>
asio::awaitable<void> accept_each(tcp::acceptor& acceptor, Take take) {
  for (;;) {
    auto [ec, socket] = co_await acceptor.async_accept(kTuple);
    if (ec) {
      // Closing the acceptor ends the loop; after another error, such as a client that gave up
      // before it was accepted, accepting goes on.
      if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
      continue;
    }
    take(std::move(socket));
  }
}

// The timer expires at the clock's last time point, so the coroutine stays suspended and the frame
// of serve keeps the stream open.
asio::awaitable<void> wait_forever() {
  asio::steady_timer timer(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
  co_await timer.async_wait(kTuple);
}

// The length is passed in rather than taken from the body, which lets PartialBody promise more
// than it sends: a declared_length of 100 with the body "abc" announces 100 bytes and 3 follow.
std::string head_text(std::uint32_t status, const std::vector<HttpHeader>& headers, std::size_t length, bool close) {
  std::string text = fmt::format("HTTP/1.1 {} {}\r\n", status,
                                 std::string_view(http::obsolete_reason(static_cast<http::status>(status))));
  for (const auto& header : headers) text += fmt::format("{}: {}\r\n", header.name, header.value);
  text += fmt::format("Content-Length: {}\r\n", length);
  if (close) text += "Connection: close\r\n";
  text += "\r\n";
  return text;
}

}  // namespace

struct HttpsServer::Impl : std::enable_shared_from_this<HttpsServer::Impl> {
  Impl(asio::any_io_executor executor, const TlsMaterial& material, RequestHandler handler)
      : context(ssl::context::tls_server), acceptor(listen_on_loopback(executor)), handler(std::move(handler)) {
    context.use_certificate_chain(asio::buffer(material.leaf_certificate_pem));
    context.use_private_key(asio::buffer(material.leaf_key_pem), ssl::context::pem);
  }

  asio::awaitable<void> accept_loop() {
    return accept_each(acceptor, [this](tcp::socket socket) {
      const std::uint64_t id = ++connections;
      // self keeps context and handler alive for this connection. shared_from_this needs a
      // shared_ptr that already owns Impl, so accept_loop must not be started from the Impl
      // constructor.
      asio::co_spawn(
          acceptor.get_executor(),
          [self = shared_from_this(), socket = std::move(socket), id]() mutable {
            return self->serve(std::move(socket), id);
          },
          asio::detached);
    });
  }

  asio::awaitable<void> serve(tcp::socket socket, std::uint64_t id) {
    TlsStream stream(std::move(socket), context);
    auto [handshake_ec] = co_await stream.async_handshake(ssl::stream_base::server, kTuple);
    if (handshake_ec) co_return;
    // Lives as long as the connection: a read may also bring in the start of the next request, and
    // a new buffer for each request would lose those bytes.
    boost::beast::flat_buffer buffer;
    for (;;) {
      // A parser handles one message, so each round needs a new one. A header over 64 KiB or a
      // body over 4 MiB fails the read and ends the connection without an answer.
      http::request_parser<http::string_body> parser;
      parser.header_limit(64 * 1024);
      parser.body_limit(4 * 1024 * 1024);
      while (!parser.is_done()) {
        auto [ec, read] = co_await http::async_read_some(stream, buffer, parser, kTuple);
        (void)read;
        if (ec) co_return;  // the client went away or sent what is not HTTP
      }
      auto& message = parser.get();
      IncomingRequest request;
      request.connection = id;
      request.method = std::string(message.method_string());
      request.target = std::string(message.target());
      for (const auto& field : message)
        request.headers.push_back({std::string(field.name_string()), std::string(field.value())});
      request.body = std::move(message.body());
      const bool keep_alive = message.keep_alive();

      // co_await stands alone: g++ 12 mishandles temporaries around a suspension.
      auto answering = handler(std::move(request));
      Response response = co_await std::move(answering);
      switch (response.kind) {
        case Response::Kind::TakeOver: {
          // Method, target and headers were copied, not moved, into the request above, so the
          // released message still has them for the WebSocket handshake. stream has been moved
          // from after this, so the loop cannot go on.
          auto taken = std::make_unique<TakenConnection>(std::move(stream), parser.release(), std::move(buffer));
          auto serving = response.take_over(std::move(taken));
          co_await std::move(serving);
          co_return;
        }
        case Response::Kind::CloseBeforeStatus: {
          boost::system::error_code ignored;
          // Closes the TCP socket beneath TLS without a TLS close message, so the client sees the
          // connection break off.
          stream.next_layer().shutdown(tcp::socket::shutdown_both, ignored);
          stream.next_layer().close(ignored);
          co_return;
        }
        case Response::Kind::NeverAnswer: co_await wait_forever(); co_return;
        case Response::Kind::PartialBody: {
          const std::string text =
              head_text(response.status, response.headers, response.declared_length, false) + response.body;
          auto [ec, written] = co_await asio::async_write(stream, asio::buffer(text), kTuple);
          (void)written;
          // Returning destroys the stream, so the client meets the end before the promised length;
          // otherwise it is left waiting for the rest.
          if (ec || response.close_after_part) co_return;
          co_await wait_forever();
          co_return;
        }
        case Response::Kind::Reply: {
          const std::string text =
              head_text(response.status, response.headers, response.body.size(), !keep_alive) + response.body;
          auto [ec, written] = co_await asio::async_write(stream, asio::buffer(text), kTuple);
          (void)written;
          if (ec) co_return;
          if (!keep_alive) {
            co_await stream.async_shutdown(kTuple);
            co_return;
          }
          break;
        }
      }
    }
  }

  ssl::context context;
  tcp::acceptor acceptor;
  RequestHandler handler;
  std::atomic<std::uint64_t> connections{0};
};

HttpsServer::HttpsServer(asio::any_io_executor executor, const TlsMaterial& material, RequestHandler handler)
    : impl_(std::make_shared<Impl>(std::move(executor), material, std::move(handler))) {
  // The closure lives as long as the coroutine it starts, so its impl keeps the acceptor valid for
  // accept_each, which has just a reference to it.
  asio::co_spawn(
      impl_->acceptor.get_executor(), [impl = impl_] { return impl->accept_loop(); }, asio::detached);
}

HttpsServer::~HttpsServer() {
  // The acceptor is used on the executor, so the close is posted there, and the destructor does
  // not wait for it. It aborts the pending accept, which ends accept_each; connections already
  // accepted are left alone.
  asio::post(impl_->acceptor.get_executor(), [impl = impl_] {
    boost::system::error_code ignored;
    impl->acceptor.close(ignored);
  });
}

std::uint16_t HttpsServer::port() const { return impl_->acceptor.local_endpoint().port(); }

struct SilentListener::Impl : std::enable_shared_from_this<SilentListener::Impl> {
  explicit Impl(asio::any_io_executor executor) : acceptor(listen_on_loopback(executor)) {}

  asio::awaitable<void> accept_loop() {
    // Kept open, never read, never written.
    return accept_each(acceptor, [this](tcp::socket socket) { held.push_back(std::move(socket)); });
  }

  tcp::acceptor acceptor;
  // A socket closes when it is destroyed, so they are stored here to keep the clients connected.
  std::list<tcp::socket> held;
};

SilentListener::SilentListener(asio::any_io_executor executor) : impl_(std::make_shared<Impl>(std::move(executor))) {
  asio::co_spawn(
      impl_->acceptor.get_executor(), [impl = impl_] { return impl->accept_loop(); }, asio::detached);
}

SilentListener::~SilentListener() {
  asio::post(impl_->acceptor.get_executor(), [impl = impl_] {
    boost::system::error_code ignored;
    impl->acceptor.close(ignored);
    impl->held.clear();
  });
}

std::uint16_t SilentListener::port() const { return impl_->acceptor.local_endpoint().port(); }

}  // namespace brivane_standin

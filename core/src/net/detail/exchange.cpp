// One request and its answer on a pooled connection; the body is read later, or never.
//
// The request is written as text (its headers were checked by the client), and the answer
// is parsed by Beast with one read operation for header and body alike: every composed
// operation instantiated over the TLS stream costs compile time.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include <fmt/format.h>

#include "core/src/net/detail/connection.h"
#include "core/src/net/detail/url.h"

namespace brivane_core::net::detail {

namespace asio = boost::asio;
namespace http = boost::beast::http;

namespace {

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

using Parser = http::response_parser<http::string_body>;

TransportError exchange_error(const boost::system::error_code& code, std::string text) {
  return TransportError{TransportError::Stage::Exchange, code, std::move(text)};
}

bool closed_by_peer(const boost::system::error_code& code) {
  return code == http::error::end_of_stream || code == http::error::partial_message ||
         code == asio::ssl::error::stream_truncated || code == asio::error::eof ||
         code == asio::error::connection_reset;
}

TransportError read_error(const boost::system::error_code& code, std::string_view what) {
  if (closed_by_peer(code)) return exchange_error(code, "connection closed before message completed");
  if (code == http::error::body_limit) {
    return exchange_error(code, fmt::format("the answer's body is longer than {} bytes", kMaxBodyBytes));
  }
  if (code == http::error::header_limit) {
    return exchange_error(code, fmt::format("the answer's header is longer than {} bytes", kMaxHeaderBytes));
  }
  return exchange_error(code, fmt::format("error reading the {}: {}", what, code.message()));
}

// Reads until the parser has the header (`whole` false) or the whole answer.
asio::awaitable<boost::system::error_code> read_until(Connection& connection, Parser& parser, bool whole) {
  while (whole ? !parser.is_done() : !parser.is_header_done()) {
    auto [ec, read] = co_await http::async_read_some(connection.stream, connection.buffer, parser, kTuple);
    (void)read;
    if (ec) co_return ec;
  }
  co_return boost::system::error_code{};
}

std::string request_text(const WireRequest& request) {
  std::string text =
      fmt::format("{} {} HTTP/1.1\r\nHost: {}\r\n", request.method, request.target, host_header(request.origin));
  for (const auto& header : request.headers) text += fmt::format("{}: {}\r\n", header.name, header.value);
  if (request.body) {
    text += fmt::format("Content-Length: {}\r\n\r\n", request.body->size());
    text += *request.body;
  } else if (request.method == "POST" || request.method == "PUT" || request.method == "PATCH") {
    text += "Content-Length: 0\r\n\r\n";
  } else {
    text += "\r\n";
  }
  return text;
}

// The answer's connection and parser, from its header until its body is read or dropped.
class PendingBody final : public BodySource {
 public:
  PendingBody(std::shared_ptr<ConnectionPool> pool, Origin origin, std::unique_ptr<Connection> connection)
      : pool_(std::move(pool)), origin_(std::move(origin)), connection_(std::move(connection)) {
    parser_.header_limit(static_cast<std::uint32_t>(kMaxHeaderBytes));
    parser_.body_limit(kMaxBodyBytes);
  }

  ~PendingBody() override { finish(); }

  Parser& parser() { return parser_; }
  Connection& connection() { return *connection_; }

  asio::awaitable<std::expected<std::string, TransportError>> read_all() override {
    if (!connection_) co_return std::string();
    const auto ec = co_await read_until(*connection_, parser_, true);
    if (ec) {
      connection_.reset();
      co_return std::unexpected(read_error(ec, "answer's body"));
    }
    std::string body = std::move(parser_.get().body());
    finish();
    co_return body;
  }

  // A connection whose answer ended cleanly and may carry another request goes back to the
  // pool; any other is closed with this object.
  void finish() {
    if (!connection_) return;
    if (parser_.is_done() && parser_.get().keep_alive()) pool_->give_back(origin_, std::move(connection_));
    connection_.reset();
  }

 private:
  std::shared_ptr<ConnectionPool> pool_;
  Origin origin_;
  std::unique_ptr<Connection> connection_;
  Parser parser_;
};

}  // namespace

asio::awaitable<WireResult> Wire::exchange(WireRequest request) {
  auto acquired = co_await pool_->acquire(request.origin);
  if (!acquired) co_return std::unexpected(std::move(acquired.error()));

  auto pending = std::make_shared<PendingBody>(pool_, request.origin, std::move(*acquired));
  auto& connection = pending->connection();
  const std::string text = request_text(request);
  auto [write_ec, written] = co_await asio::async_write(connection.stream, asio::buffer(text), kTuple);
  (void)written;
  if (write_ec) co_return std::unexpected(exchange_error(write_ec, "error sending request: " + write_ec.message()));

  auto& parser = pending->parser();
  const auto read_ec = co_await read_until(connection, parser, false);
  if (read_ec) co_return std::unexpected(read_error(read_ec, "answer"));

  WireAnswer answer;
  const auto& head = parser.get();
  answer.status = head.result_int();
  for (const auto& field : head) {
    answer.headers.push_back({std::string(field.name_string()), std::string(field.value())});
  }
  answer.body = std::move(pending);
  co_return answer;
}

}  // namespace brivane_core::net::detail

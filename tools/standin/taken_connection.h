// A connection of the stand-in's HTTPS listener that a route took over: its TLS stream, the
// request that came on it, and the bytes read beyond that request.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

namespace brivane_standin {

struct TakenConnection {
  using Stream = boost::asio::ssl::stream<boost::asio::ip::tcp::socket>;
  using Request = boost::beast::http::request<boost::beast::http::string_body>;

  TakenConnection(Stream stream, Request request, boost::beast::flat_buffer buffer)
      : stream(std::move(stream)), request(std::move(request)), buffer(std::move(buffer)) {}

  Stream stream;
  Request request;
  boost::beast::flat_buffer buffer;
};

}  // namespace brivane_standin

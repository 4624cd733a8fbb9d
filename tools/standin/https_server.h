// The stand-in's HTTPS listener: accepts TLS connections on 127.0.0.1, reads HTTP/1.1
// requests one after another on each connection, and does with each what its handler says:
// answer it, or misbehave in one of the ways a real server or network can.
//
// A WebSocket route answers with TakeOver: the handler then gets the TLS stream and the
// request it read (taken_connection.h) and speaks the protocol itself.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/src/net/http_header.h"
#include "tools/standin/tls_material.h"

namespace brivane_standin {

using brivane_core::net::HttpHeader;

struct IncomingRequest {
  std::uint64_t connection = 0;  // numbered from 1 in the order connections were accepted
  std::string method;
  std::string target;  // as sent: "/profile/me?x=1"
  std::vector<HttpHeader> headers;
  std::string body;
};

// The TLS stream of a connection that a route took over, with the request it came with.
struct TakenConnection;
using TakeOver = std::function<boost::asio::awaitable<void>(std::unique_ptr<TakenConnection>)>;

struct Response {
  enum class Kind {
    Reply,              // status, headers and body
    CloseBeforeStatus,  // the connection is closed without a byte of answer
    NeverAnswer,        // the connection stays open and silent
    PartialBody,        // the header promises `declared_length` bytes; only `body` follows
    TakeOver,           // `take_over` gets the connection (a WebSocket upgrade)
  };
  Kind kind = Kind::Reply;
  std::uint32_t status = 200;
  std::vector<HttpHeader> headers;  // Content-Length is added
  std::string body;
  std::size_t declared_length = 0;  // PartialBody
  bool close_after_part = false;    // PartialBody: close instead of staying silent
  TakeOver take_over;               // TakeOver
};

using RequestHandler = std::function<boost::asio::awaitable<Response>(IncomingRequest)>;

class HttpsServer {
 public:
  // Listens at once on 127.0.0.1 with a port of the system's choosing. The handler runs on
  // `executor`, which must be single-threaded (the stand-in's own thread).
  HttpsServer(boost::asio::any_io_executor executor, const TlsMaterial& material, RequestHandler handler);
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  std::uint16_t port() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

// A port on 127.0.0.1 that accepts connections and never sends a byte (a TLS set-up that
// never completes).
class SilentListener {
 public:
  explicit SilentListener(boost::asio::any_io_executor executor);
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  std::uint16_t port() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace brivane_standin

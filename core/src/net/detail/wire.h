// The carrier under HttpClient: HTTP/1.1 over TLS with a pool of kept-alive connections.
// Internal to the net module; its implementation is split over connection.cpp (name lookup,
// connect, TLS set-up, the pool) and exchange.cpp (one request and its answer), the only
// files that compile Beast code.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/net/http_header.h"
#include "core/src/net/transport_error.h"

namespace brivane_core::net::detail {

// Where a connection goes: the scheme is always https.
struct Origin {
  std::string host;  // a name, an IPv4 address, or an IPv6 address without brackets
  std::uint16_t port = 443;
  bool operator==(const Origin&) const = default;
};

struct WireRequest {
  std::string method;
  Origin origin;
  std::string target;  // "/path?query", already escaped
  // Sent in this order after Host; Content-Length is added for a body.
  std::vector<HttpHeader> headers;
  std::optional<std::string> body;
};

// The rest of an answer after its header: read once, whole, or dropped with its connection.
class BodySource {
 public:
  virtual ~BodySource() = default;
  virtual boost::asio::awaitable<std::expected<std::string, TransportError>> read_all() = 0;
};

struct WireAnswer {
  std::uint32_t status = 0;
  std::vector<HttpHeader> headers;
  std::shared_ptr<BodySource> body;
};

using WireResult = std::expected<WireAnswer, TransportError>;

class ConnectionPool;

// Shared by the clones of one HttpClient.
class Wire {
 public:
  // TLS 1.2 or 1.3 against the system's trust store (OpenSSL's default verify paths), plus
  // `extra_trusted_ca_pem` when it is not empty. The error is the TLS library's text.
  static std::expected<std::shared_ptr<Wire>, std::string> create(std::string_view extra_trusted_ca_pem);

  explicit Wire(std::shared_ptr<ConnectionPool> pool);
  ~Wire();
  Wire(const Wire&) = delete;
  Wire& operator=(const Wire&) = delete;

  // One request and the header of its answer, on a pooled connection to the request's
  // origin or a new one. No time limit of its own: the caller bounds it.
  boost::asio::awaitable<WireResult> exchange(WireRequest request);

  ConnectionPool& pool() { return *pool_; }

 private:
  std::shared_ptr<ConnectionPool> pool_;
};

inline constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
inline constexpr std::uint64_t kMaxBodyBytes = 16 * 1024 * 1024;

}  // namespace brivane_core::net::detail

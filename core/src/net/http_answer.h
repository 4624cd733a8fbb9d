// HttpAnswer: the status line and headers of one answer, with its body still unread.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/error/result.h"
#include "core/src/net/http_header.h"

namespace brivane_core::net {

class HttpAnswer {
 public:
  std::uint32_t status() const { return status_; }
  const std::vector<HttpHeader>& headers() const { return headers_; }
  std::optional<std::string_view> header(std::string_view name) const { return find_header(headers_, name); }

  // Reads the whole body (at most 16 MiB) into memory; a second call gives an empty text.
  // A failure is Transport with transport_reason of it; the exchange's overall time limit
  // still runs while the body is read. Dropping an answer unread closes its connection.
  boost::asio::awaitable<Result<std::string>> read_body();

  struct Body;  // the connection's rest of the answer, private to the HTTP client

  // An empty answer (status 0, no body), so that results holding answers can be moved
  // through Asio's completion handlers.
  HttpAnswer() = default;

  HttpAnswer(std::uint32_t status, std::vector<HttpHeader> headers, std::shared_ptr<Body> body)
      : status_(status), headers_(std::move(headers)), body_(std::move(body)) {}

 private:
  std::uint32_t status_ = 0;
  std::vector<HttpHeader> headers_;
  std::shared_ptr<Body> body_;
};

}  // namespace brivane_core::net

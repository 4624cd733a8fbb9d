// The sockets of the browser sign-in's loopback listener: a TCP listener on 127.0.0.1 and
// the connections it accepts, behind small interfaces so that the accept loop can be tried
// against a listener whose accepts fail. Asio stays in the implementation.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace brivane_core::auth {

class LoopbackConnection {
 public:
  virtual ~LoopbackConnection() = default;
  // Some bytes into `buffer`: their number; 0 at the end of the stream; an error's text.
  // Throws when cancelled.
  virtual boost::asio::awaitable<std::expected<std::size_t, std::string>> read_some(std::span<char> buffer) = 0;
  // All of `bytes`, or an error's text. Throws when cancelled.
  virtual boost::asio::awaitable<std::expected<void, std::string>> write_all(std::string_view bytes) = 0;
  virtual void close() = 0;
};

class LoopbackListener {
 public:
  virtual ~LoopbackListener() = default;
  virtual std::uint16_t port() const = 0;
  // The next connection, or an error's text. Throws when cancelled.
  virtual boost::asio::awaitable<std::expected<std::unique_ptr<LoopbackConnection>, std::string>> accept() = 0;
  // Stops accepting: connections to the port are refused from now on.
  virtual void close() = 0;
};

// A listener on 127.0.0.1 at a port the system picks, whose work runs on `executor`; the
// error's text when it cannot be bound.
std::expected<std::unique_ptr<LoopbackListener>, std::string> listen_on_loopback(
    const boost::asio::any_io_executor& executor);

}  // namespace brivane_core::auth

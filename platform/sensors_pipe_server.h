// The sensors helper's end of its pipe: one listening endpoint, and the connections it
// accepts, each told who is at the other end.
//
// On Linux the pipe is a Unix stream socket (mode 0666) in the helper's runtime folder,
// which must belong to the helper's user and be writable by nobody else, so that nobody can
// put another socket in its place. Only one server may listen at a path: creating the
// listener fails while another server answers there, and replaces a socket file that
// nobody listens on any more (left by a server that ended without cleaning up).
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "platform/os_error.h"

namespace brivane_platform {

struct PeerCredentials {
  std::uint32_t uid = 0;
  std::uint32_t pid = 0;
};

// One accepted client; dropping it closes the connection.
class PipeServerConnection {
 public:
  virtual ~PipeServerConnection() = default;

  // The client's user and process as the kernel recorded them when it connected.
  virtual std::expected<PeerCredentials, OsError> peer() = 0;

  // What is there, up to buffer.size() bytes (at least one); 0 when the client ended its
  // side. Cancellable. The buffer must outlive the wait.
  virtual boost::asio::awaitable<std::expected<std::size_t, OsError>> read_some(std::span<char> buffer) = 0;

  // All of `bytes`, or the system's error.
  virtual boost::asio::awaitable<std::expected<void, OsError>> write_all(std::string bytes) = 0;

  // Ends this side of the connection: the client reads what was written, then the end.
  virtual void close_write() = 0;
};

class PipeListener {
 public:
  virtual ~PipeListener() = default;  // stops listening and removes its socket file

  // The next client. Cancellable.
  virtual boost::asio::awaitable<std::expected<std::unique_ptr<PipeServerConnection>, OsError>> accept() = 0;
};

// Listens at `path` with the rules above, on `executor`.
std::expected<std::unique_ptr<PipeListener>, OsError> listen_sensors_pipe(const boost::asio::any_io_executor& executor,
                                                                          const std::filesystem::path& path);

// Where the service listens: "brivane-companion-sensors.sock" in the runtime folder that the
// service manager made for it ($RUNTIME_DIRECTORY, an absolute path), else the fixed path
// the companion connects to.
std::filesystem::path service_socket_path();

// Whether a user counts as interactive for the helper: the superuser, the user this process
// runs as, or a user with a local (not remote) login session.
bool is_interactive_user(std::uint32_t uid);

}  // namespace brivane_platform

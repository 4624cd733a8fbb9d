// The sensors helper's pipe as the companion opens it: one connection per question, to a
// server that must run as the expected owner.
//
// On Linux the pipe is a Unix stream socket in the helper's root-owned runtime folder. A
// full listen backlog is the busy pipe (every instance taken); a missing socket, or one
// that nobody listens on, is a helper that is not running. The owner is the peer's user id
// as the kernel recorded it when the server began listening (SO_PEERCRED), so a program
// that merely renamed a socket into place cannot pass for the helper.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace brivane_platform {

inline constexpr std::string_view kSensorsSocketPath = "/run/brivane-sensors/brivane-companion-sensors.sock";
// The helper runs as root.
inline constexpr std::uint32_t kSensorsOwnerUid = 0;

// One open connection; destroying it closes it (a read or write still waiting is cancelled).
class PipeConnection {
 public:
  virtual ~PipeConnection() = default;

  // Whether the server at the other end runs as the expected owner, or the system's error.
  virtual std::expected<bool, std::string> owner_is_expected() = 0;

  // Writes all of `bytes`, or gives the system's error. Cancellable.
  virtual boost::asio::awaitable<std::expected<void, std::string>> write_all(std::string bytes) = 0;

  // Reads what is there, up to buffer.size() bytes (at least one); 0 when the server ended
  // the connection. Cancellable. The buffer must outlive the wait.
  virtual boost::asio::awaitable<std::expected<std::size_t, std::string>> read_some(std::span<char> buffer) = 0;
};

struct PipeOpenFailure {
  enum class Kind : std::uint8_t {
    Busy,      // every instance is taken; the next attempt may connect
    NotFound,  // no server: the pipe does not exist or nobody listens on it
    Failed,    // any other failure; `text` says what the system answered
  };
  Kind kind = Kind::Failed;
  std::string text;
};

class SensorsPipe {
 public:
  virtual ~SensorsPipe() = default;

  // One attempt to connect, on the calling coroutine's executor. It never waits for a busy
  // pipe: the caller decides when to try again.
  virtual boost::asio::awaitable<std::expected<std::unique_ptr<PipeConnection>, PipeOpenFailure>> open() = 0;
};

// A client of the Unix socket at `path` that requires its server to run as `expected_owner`.
std::shared_ptr<SensorsPipe> unix_socket_pipe(std::filesystem::path path, std::uint32_t expected_owner);

// The helper's socket, owned by root.
std::shared_ptr<SensorsPipe> system_sensors_pipe();

}  // namespace brivane_platform

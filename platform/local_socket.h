// The local socket between two processes of the same user: the running app listens, a later
// start connects and sends one line. On Linux it is a Unix stream socket whose file lies in a
// folder only this user may enter; the listener also checks each peer's user id as the kernel
// recorded it (SO_PEERCRED) and turns away every other user. Every descriptor is
// close-on-exec, so programs the app starts never inherit the socket.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string_view>

#include "platform/os_error.h"

namespace brivane_platform {

// The longest socket path the system takes, in bytes.
std::size_t local_socket_path_limit();

class LocalStream {
 public:
  // One attempt to connect to the listener at `path`.
  static std::expected<LocalStream, OsError> connect(const std::filesystem::path& path);

  LocalStream(LocalStream&& other) noexcept;
  LocalStream& operator=(LocalStream&& other) noexcept;
  LocalStream(const LocalStream&) = delete;
  LocalStream& operator=(const LocalStream&) = delete;
  ~LocalStream();

  // Writes all of `bytes`; a peer that has gone is an error, not a signal.
  std::expected<void, OsError> write_all(std::string_view bytes);

  // Reads what is there, at most buffer.size() bytes; 0 when the other side has closed.
  // Waiting past `deadline` fails with ETIMEDOUT.
  std::expected<std::size_t, OsError> read_some(std::span<char> buffer, std::chrono::steady_clock::time_point deadline);

  void close();

 private:
  friend class LocalListener;
  explicit LocalStream(int descriptor) : descriptor_(descriptor) {}

  int descriptor_ = -1;
};

class LocalListener {
 public:
  // Listens at `path`. A socket file left there by an earlier process is replaced: the caller
  // holds the instance lock, so no live listener can own it.
  static std::expected<LocalListener, OsError> listen(const std::filesystem::path& path);

  LocalListener(LocalListener&& other) noexcept;
  LocalListener& operator=(LocalListener&& other) noexcept;
  LocalListener(const LocalListener&) = delete;
  LocalListener& operator=(const LocalListener&) = delete;
  ~LocalListener();

  // Waits for the next connection. A peer that runs as another user is closed at once and
  // reported as EACCES with its user id in the text.
  std::expected<LocalStream, OsError> accept();

 private:
  explicit LocalListener(int descriptor) : descriptor_(descriptor) {}

  int descriptor_ = -1;
};

}  // namespace brivane_platform

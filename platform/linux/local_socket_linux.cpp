/*
 * Carries bytes between processes over Unix stream sockets that are named by a filesystem path.
 * Both listen and connect turn the path into a socket address and open a close-on-exec descriptor;
 * accept hands out a LocalStream only when the peer runs as this process's effective user. Each
 * object owns one descriptor, with -1 for none, and a move hands it over. Failures come back as
 * OsError values made from errno.
 */
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/local_socket.h"

namespace brivane_platform {
namespace {

std::expected<sockaddr_un, OsError> address_of(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.empty() || text.size() > local_socket_path_limit()) return std::unexpected(os_error(ENAMETOOLONG));
  // The text is copied without its terminator: the zeroed address supplies it, because the limit
  // leaves at least one byte of sun_path untouched.
  std::memcpy(address.sun_path, text.data(), text.size());
  return address;
}

std::expected<int, OsError> new_socket() {
  const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (descriptor < 0) return std::unexpected(os_error(errno));
  return descriptor;
}

}  // namespace

// One byte is kept for the terminating NUL: the 108 bytes of sun_path on Linux hold a path of up
// to 107.
std::size_t local_socket_path_limit() { return sizeof(sockaddr_un::sun_path) - 1; }

std::expected<LocalStream, OsError> LocalStream::connect(const std::filesystem::path& path) {
  auto address = address_of(path);
  if (!address) return std::unexpected(address.error());
  auto descriptor = new_socket();
  if (!descriptor) return std::unexpected(descriptor.error());
  // The stream owns the descriptor before the connection is made, so a failed connect closes it on
  // return, after errno has been read.
  LocalStream stream(*descriptor);
  int result = -1;
  do {
    result = ::connect(*descriptor, reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
  } while (result < 0 && errno == EINTR);
  if (result < 0) return std::unexpected(os_error(errno));
  return stream;
}

LocalStream::LocalStream(LocalStream&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}

LocalStream& LocalStream::operator=(LocalStream&& other) noexcept {
  if (this != &other) {
    close();
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

LocalStream::~LocalStream() { close(); }

void LocalStream::close() {
  if (descriptor_ >= 0) ::close(std::exchange(descriptor_, -1));
}

std::expected<void, OsError> LocalStream::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    // Without MSG_NOSIGNAL, sending to a peer that has closed would raise SIGPIPE, which ends the
    // process by default.
    const ssize_t sent = ::send(descriptor_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error(errno));
    }
    // A send may take only part of the bytes: when 4 of 9 are sent, the next round sends the other
    // 5.
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return {};
}

std::expected<std::size_t, OsError> LocalStream::read_some(std::span<char> buffer,
                                                           std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    // Rounding up keeps a remainder of 0.3 ms as 1 ms; rounding down would give 0 and report the
    // timeout early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::unexpected(os_error(ETIMEDOUT));
    pollfd wanted{descriptor_, POLLIN, 0};
    // The cap keeps the wait within an int. A deadline 90 seconds away is waited for in two
    // rounds, of 60 and about 30 seconds.
    const int ready = ::poll(&wanted, 1, static_cast<int>(std::min<long long>(left.count(), 60'000)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error(errno));
    }
    if (ready == 0) continue;  // the loop's check decides whether the deadline has passed
    const ssize_t got = ::recv(descriptor_, buffer.data(), buffer.size(), 0);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return std::unexpected(os_error(errno));
    }
    // Zero means that the peer has closed its end.
    return static_cast<std::size_t>(got);
  }
}

std::expected<LocalListener, OsError> LocalListener::listen(const std::filesystem::path& path) {
  auto address = address_of(path);
  if (!address) return std::unexpected(address.error());
  struct stat existing {};
  // A socket file outlives its listener and would make bind fail with EADDRINUSE. Other kinds of
  // file are kept, and lstat does not follow a symbolic link.
  if (::lstat(path.c_str(), &existing) == 0 && S_ISSOCK(existing.st_mode)) ::unlink(path.c_str());
  auto descriptor = new_socket();
  if (!descriptor) return std::unexpected(descriptor.error());
  LocalListener listener(*descriptor);
  if (::bind(*descriptor, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) < 0 ||
      ::listen(*descriptor, 16) < 0) {
    return std::unexpected(os_error(errno));
  }
  return listener;
}

LocalListener::LocalListener(LocalListener&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}

LocalListener& LocalListener::operator=(LocalListener&& other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

LocalListener::~LocalListener() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

std::expected<LocalStream, OsError> LocalListener::accept() {
  int descriptor = -1;
  do {
    descriptor = ::accept4(descriptor_, nullptr, nullptr, SOCK_CLOEXEC);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) return std::unexpected(os_error(errno));
  // From here the stream owns the descriptor, so both refusals below close the connection.
  LocalStream stream(descriptor);

  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &peer, &size) < 0) return std::unexpected(os_error(errno));
  if (peer.uid != ::geteuid()) {
    return std::unexpected(os_error(EACCES, fmt::format("the other side runs as user {}", peer.uid)));
  }
  return stream;
}

}  // namespace brivane_platform

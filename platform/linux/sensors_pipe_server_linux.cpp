/*
 * Serves the sensors socket: claims a path in a folder that only this user can write to, listens
 * there, and wraps each accepted client in a connection with coroutine reads and writes. Listening
 * goes through fixed steps, from the address over the folder and the path to bind, chmod and
 * listen, and stops at the first that fails. The listener remembers which socket file it made and
 * removes just that one at its end. Any local user can connect, so the caller combines a
 * connection's peer credentials with is_interactive_user to decide whom to answer.
 */
#include "platform/sensors_pipe_server.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <systemd/sd-login.h>
#include <unistd.h>
#include <boost/asio/buffer.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/sensors_pipe.h"

namespace brivane_platform {
namespace {

namespace asio = boost::asio;
using Protocol = asio::local::stream_protocol;

constexpr const char* kSocketName = "brivane-companion-sensors.sock";

OsError asio_error(const boost::system::error_code& error) { return os_error(error.value()); }

// A file descriptor that closes itself.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Leaves -1 behind, so that the destructor does not close a descriptor that has a new owner.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

class UnixServerConnection final : public PipeServerConnection {
 public:
  explicit UnixServerConnection(Protocol::socket socket) : socket_(std::move(socket)) {}

  // The credentials are those of the moment the client connected. The pid may since have ended or
  // been reused, so the uid is the firmer of the two.
  std::expected<PeerCredentials, OsError> peer() override {
    struct ucred credentials {};
    socklen_t size = sizeof credentials;
    if (::getsockopt(socket_.native_handle(), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
      return std::unexpected(os_error(errno));
    }
    return PeerCredentials{static_cast<std::uint32_t>(credentials.uid), static_cast<std::uint32_t>(credentials.pid)};
  }

  asio::awaitable<std::expected<std::size_t, OsError>> read_some(std::span<char> buffer) override {
    boost::system::error_code error;
    std::size_t got = co_await socket_.async_read_some(asio::buffer(buffer.data(), buffer.size()),
                                                       asio::redirect_error(asio::use_awaitable, error));
    // A client that closed its side is told as 0 bytes; a cancelled read throws, and any other
    // failure comes back as a value.
    if (error == asio::error::eof) co_return 0;
    if (error == asio::error::operation_aborted) throw boost::system::system_error(error);
    if (error) co_return std::unexpected(asio_error(error));
    co_return got;
  }

  // Takes the bytes by value, because the coroutine may be suspended long after the caller's
  // string is gone.
  asio::awaitable<std::expected<void, OsError>> write_all(std::string bytes) override {
    boost::system::error_code error;
    co_await asio::async_write(socket_, asio::buffer(bytes), asio::redirect_error(asio::use_awaitable, error));
    if (error == asio::error::operation_aborted) throw boost::system::system_error(error);
    if (error) co_return std::unexpected(asio_error(error));
    co_return std::expected<void, OsError>{};
  }

  // Ends only the sending half: the client reads the end of the stream, while what it still sends
  // can be read here. An error is ignored, since the client may already have gone.
  void close_write() override {
    boost::system::error_code ignored;
    socket_.shutdown(Protocol::socket::shutdown_send, ignored);
  }

 private:
  Protocol::socket socket_;
};

class UnixListener final : public PipeListener {
 public:
  // Device and inode together identify the socket file that was made at the path; the path alone
  // could by now name another one.
  UnixListener(Protocol::acceptor acceptor, std::filesystem::path path, dev_t device, ino_t inode)
      : acceptor_(std::move(acceptor)), path_(std::move(path)), device_(device), inode_(inode) {}

  ~UnixListener() override {
    boost::system::error_code ignored;
    // Closing comes first, so no client can join the queue while the file is being removed.
    acceptor_.close(ignored);
    // Only our own socket file: a server started after us may already own the path.
    struct stat status {};
    if (::lstat(path_.c_str(), &status) == 0 && status.st_dev == device_ && status.st_ino == inode_) {
      ::unlink(path_.c_str());
    }
  }

  asio::awaitable<std::expected<std::unique_ptr<PipeServerConnection>, OsError>> accept() override {
    boost::system::error_code error;
    // The accepted socket uses the acceptor's executor.
    Protocol::socket socket = co_await acceptor_.async_accept(asio::redirect_error(asio::use_awaitable, error));
    if (error == asio::error::operation_aborted) throw boost::system::system_error(error);
    if (error) co_return std::unexpected(asio_error(error));
    co_return std::make_unique<UnixServerConnection>(std::move(socket));
  }

 private:
  Protocol::acceptor acceptor_;
  std::filesystem::path path_;
  dev_t device_;
  ino_t inode_;
};

std::expected<sockaddr_un, OsError> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Equal length is too long already, because the copy below adds the ending zero.
  if (path.native().size() >= sizeof address.sun_path) return std::unexpected(os_error(ENAMETOOLONG));
  std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
  return address;
}

// The folder holds the socket: if anyone but us could write to it, they could replace the
// socket with their own between our start and a client's connect.
std::expected<void, OsError> check_folder(const std::filesystem::path& folder) {
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0) return std::unexpected(os_error(errno));
  if (!S_ISDIR(status.st_mode)) return std::unexpected(os_error(ENOTDIR, folder.native() + " is no folder"));
  if (status.st_uid != ::geteuid()) {
    return std::unexpected(os_error(EPERM, folder.native() + " belongs to another user"));
  }
  // Neither write bit may be set: 0755 has none of 0022 and passes, while 0775 leaves 0020 and is
  // refused.
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return std::unexpected(os_error(EPERM, folder.native() + " is writable by others"));
  }
  return {};
}

// Whether a server answers at the socket file: a connection that is accepted or waits in a
// full backlog means it does; a refused one means the file was left behind.
bool someone_listens(const sockaddr_un& address) {
  // Non-blocking, so a server with a full backlog gives EAGAIN instead of holding up the start.
  Descriptor probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (probe.get() < 0) return true;  // cannot tell: leave the file alone
  int result = 0;
  do {
    result = ::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return true;
  // Only a refused connection or a vanished file shows that nobody listens. EAGAIN, a lack of
  // permission and any other error count as a living server, so that its file is not removed.
  return errno != ECONNREFUSED && errno != ENOENT;
}

// Makes room at the path for a new socket: nothing there, or a socket nobody listens on.
std::expected<void, OsError> claim_path(const std::filesystem::path& path, const sockaddr_un& address) {
  struct stat status {};
  // lstat looks at the entry itself: a symbolic link is refused as no socket, even when it leads
  // to one.
  if (::lstat(path.c_str(), &status) != 0) {
    if (errno == ENOENT) return {};
    return std::unexpected(os_error(errno));
  }
  if (!S_ISSOCK(status.st_mode)) return std::unexpected(os_error(EEXIST, path.native() + " is no socket"));
  if (someone_listens(address)) return std::unexpected(os_error(EADDRINUSE));
  // If the file vanished in the meantime the path is free, which is all that is wanted.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(os_error(errno));
  return {};
}

}  // namespace

// The checks run before anything is created, and claim_path may delete a file, so it comes after
// the folder has passed. chmod comes before listen: until then connections are refused, so no
// client meets the socket with its first permissions.
std::expected<std::unique_ptr<PipeListener>, OsError> listen_sensors_pipe(const asio::any_io_executor& executor,
                                                                          const std::filesystem::path& path) {
  auto address = socket_address(path);
  if (!address) return std::unexpected(address.error());
  if (auto checked = check_folder(path.parent_path()); !checked) return std::unexpected(checked.error());
  if (auto claimed = claim_path(path, *address); !claimed) return std::unexpected(claimed.error());

  Descriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (listener.get() < 0) return std::unexpected(os_error(errno));
  // This creates the socket file, and it fails with EADDRINUSE if another server took the path
  // after claim_path.
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    return std::unexpected(os_error(errno));
  }
  // Notes the new file's identity for the destructor of UnixListener, which compares it before
  // unlinking.
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return std::unexpected(os_error(errno));
  // Every local user may connect; who is answered is decided per connection by its peer.
  if (::chmod(path.c_str(), 0666) != 0 || ::listen(listener.get(), SOMAXCONN) != 0) {
    // Saved first, because unlink may change errno and the caller would get the wrong reason.
    const int code = errno;
    ::unlink(path.c_str());
    return std::unexpected(os_error(code));
  }

  boost::system::error_code error;
  Protocol::acceptor acceptor(executor);
  acceptor.assign(Protocol(), listener.get(), error);
  if (error) {
    ::unlink(path.c_str());
    return std::unexpected(asio_error(error));
  }
  // The acceptor owns the descriptor from here on; before this point every error return closes it
  // through Descriptor.
  listener.release();
  return std::make_unique<UnixListener>(std::move(acceptor), path, status.st_dev, status.st_ino);
}

// systemd sets RUNTIME_DIRECTORY for a service that has a runtime directory: "/run/x" gives
// "/run/x/brivane-companion-sensors.sock". An unset or relative value falls back to the fixed
// path.
std::filesystem::path service_socket_path() {
  const char* runtime_directory = std::getenv("RUNTIME_DIRECTORY");
  if (runtime_directory != nullptr) {
    std::filesystem::path folder(runtime_directory);
    if (folder.is_absolute()) return folder / kSocketName;
  }
  return std::filesystem::path(kSensorsSocketPath);
}

// Root and the server's own user pass without a session. Anyone else needs at least one login
// session on this computer that is not remote.
bool is_interactive_user(std::uint32_t uid) {
  if (uid == 0 || uid == ::geteuid()) return true;
  char** sessions = nullptr;
  // The 0 asks for sessions that are not active as well, so a user who switched away still counts.
  // A failure gives a negative count, the loop does not run, and the answer is no.
  const int count = sd_uid_get_sessions(static_cast<uid_t>(uid), 0, &sessions);
  bool local = false;
  for (int i = 0; i < count && sessions != nullptr; ++i) {
    // 0 means local, a positive number remote and a negative one an error, so a session that
    // cannot be examined does not count.
    if (!local && sd_session_is_remote(sessions[i]) == 0) local = true;
    // The loop goes on after a match because each name and then the array itself must be freed by
    // the caller.
    std::free(sessions[i]);
  }
  std::free(sessions);
  return local;
}

}  // namespace brivane_platform

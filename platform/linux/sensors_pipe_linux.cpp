/*
 * Connects to the sensors helper over a Unix stream socket and carries bytes to and from it in
 * coroutines. Opening checks the path, makes a non-blocking connect, sorts failures into not
 * found, busy and failed, and then hands the descriptor to an Asio socket inside a connection
 * object. Opening does not look at who is on the other end: the connection takes the expected
 * owner's uid along, and its user asks owner_is_expected before relying on what it reads.
 */
#include "platform/sensors_pipe.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <boost/asio/buffer.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <cerrno>
#include <cstring>

#include "platform/os_error.h"
#include "platform/unique_fd.h"

namespace brivane_platform {
namespace {

namespace asio = boost::asio;
using Socket = asio::local::stream_protocol::socket;

std::string errno_text(int code) { return os_error_text(code); }

std::string error_text(const boost::system::error_code& error) { return os_error_text(error.value()); }

class UnixConnection final : public PipeConnection {
 public:
  UnixConnection(Socket socket, std::uint32_t expected_owner)
      : socket_(std::move(socket)), expected_owner_(expected_owner) {}

  // The kernel recorded these credentials when the server began to listen, so the peer cannot
  // choose them by what it sends.
  std::expected<bool, std::string> owner_is_expected() override {
    struct ucred peer {};
    socklen_t size = sizeof peer;
    if (::getsockopt(socket_.native_handle(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
      return std::unexpected(errno_text(errno));
    }
    return static_cast<std::uint32_t>(peer.uid) == expected_owner_;
  }

  // The bytes are taken by value so that they live in the coroutine's frame while the write is
  // suspended; a reference could outlive the caller's string.
  asio::awaitable<std::expected<void, std::string>> write_all(std::string bytes) override {
    boost::system::error_code error;
    co_await asio::async_write(socket_, asio::buffer(bytes), asio::redirect_error(asio::use_awaitable, error));
    if (error) co_return std::unexpected(error_text(error));
    co_return std::expected<void, std::string>{};
  }

  asio::awaitable<std::expected<std::size_t, std::string>> read_some(std::span<char> buffer) override {
    boost::system::error_code error;
    std::size_t got = co_await socket_.async_read_some(asio::buffer(buffer.data(), buffer.size()),
                                                       asio::redirect_error(asio::use_awaitable, error));
    // The end of the stream is told as 0 bytes, not as an error. A read into an empty buffer would
    // give 0 too, so callers need to pass one with room.
    if (error == asio::error::eof) co_return 0;
    // A cancelled wait ends the coroutine like any other cancellation.
    if (error == asio::error::operation_aborted) throw boost::system::system_error(error);
    if (error) co_return std::unexpected(error_text(error));
    co_return got;
  }

 private:
  Socket socket_;
  std::uint32_t expected_owner_;
};

class UnixSocketPipe final : public SensorsPipe {
 public:
  UnixSocketPipe(std::filesystem::path path, std::uint32_t expected_owner)
      : path_(std::move(path)), expected_owner_(expected_owner) {}

  asio::awaitable<std::expected<std::unique_ptr<PipeConnection>, PipeOpenFailure>> open() override {
    using Failure = std::unexpected<PipeOpenFailure>;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& path = path_.native();
    // The ending zero must fit as well: with the 108 bytes of sun_path on Linux, a path of 107
    // bytes passes and one of 108 is refused. The copy below relies on this check.
    if (path.size() >= sizeof address.sun_path) {
      co_return Failure(PipeOpenFailure{PipeOpenFailure::Kind::Failed, errno_text(ENAMETOOLONG)});
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    // Most questions on a computer without the helper end here: no socket file, as connect
    // would find, without making a socket for it.
    struct stat status {};
    // Only a missing file ends here. Any other failure of stat is left to connect, whose error
    // then decides the answer.
    if (::stat(path.c_str(), &status) != 0 && errno == ENOENT) {
      co_return Failure(PipeOpenFailure{PipeOpenFailure::Kind::NotFound, errno_text(ENOENT)});
    }

    // Non-blocking, so that a full backlog answers EAGAIN at once instead of waiting.
    UniqueFd descriptor(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!descriptor) co_return Failure(PipeOpenFailure{PipeOpenFailure::Kind::Failed, errno_text(errno)});
    int result = 0;
    do {
      result = ::connect(descriptor.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
      // Kept at once, before a later call can change errno.
      const int code = errno;
      switch (code) {
        case EAGAIN: co_return Failure(PipeOpenFailure{PipeOpenFailure::Kind::Busy, errno_text(code)});
        // A refused connection means that a socket file is there but nobody listens on it, which
        // for the caller is the same as no helper.
        case ENOENT:
        case ECONNREFUSED: co_return Failure(PipeOpenFailure{PipeOpenFailure::Kind::NotFound, errno_text(code)});
        default: co_return Failure(PipeOpenFailure{PipeOpenFailure::Kind::Failed, errno_text(code)});
      }
    }
    // The socket runs on the executor of the awaiting coroutine, so its reads and writes resume
    // there.
    auto executor = co_await asio::this_coro::executor;
    Socket socket(executor);
    boost::system::error_code error;
    // Until this succeeds the descriptor still belongs to UniqueFd, which closes it on the error
    // return. Releasing it earlier would leak it on failure, and not releasing it afterwards would
    // close it twice.
    socket.assign(asio::local::stream_protocol(), descriptor.get(), error);
    if (error) co_return Failure(PipeOpenFailure{PipeOpenFailure::Kind::Failed, error_text(error)});
    (void)descriptor.release();  // the socket owns it now
    co_return std::make_unique<UnixConnection>(std::move(socket), expected_owner_);
  }

 private:
  std::filesystem::path path_;
  std::uint32_t expected_owner_;
};

}  // namespace

std::shared_ptr<SensorsPipe> unix_socket_pipe(std::filesystem::path path, std::uint32_t expected_owner) {
  return std::make_shared<UnixSocketPipe>(std::move(path), expected_owner);
}

// The installed helper's fixed socket path and owner; unix_socket_pipe takes both as arguments, so
// another socket can be used in their place.
std::shared_ptr<SensorsPipe> system_sensors_pipe() {
  return unix_socket_pipe(std::filesystem::path(kSensorsSocketPath), kSensorsOwnerUid);
}

}  // namespace brivane_platform

/*
 * Serves scripted answers over Unix sockets, from a thread in this process or from a forked child
 * under another user id. The thread takes one connection at a time: it collects bytes up to a line
 * feed or the end of the stream, sends the answer, closes or lingers, then counts the connection
 * as handled. Answer, received bytes and counters are shared with the test under one mutex, and a
 * pipe wakes the thread for shutdown. The child instead reports through two pipes, one for
 * readiness and one for its byte count.
 */
#include "platform/testing/socket_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "platform/os_error.h"

namespace brivane_platform::testing {
namespace {

// The terminating zero must fit as well, hence >=: with Linux's 108-byte sun_path the longest
// accepted path is 107 bytes.
sockaddr_un address_of(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.native().size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long");
  std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
  return address;
}

// A stop byte wins even when the descriptor is ready too, so shutdown is not delayed by a busy
// client. A negative stop leaves the second entry out of the poll.
bool wait_readable(int descriptor, int stop, int timeout_ms) {
  pollfd fds[2] = {{descriptor, POLLIN, 0}, {stop, POLLIN, 0}};
  int n = ::poll(fds, stop >= 0 ? 2 : 1, timeout_ms);
  return n > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && (stop < 0 || fds[1].revents == 0);
}

void write_all(int descriptor, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a departed client into an error; otherwise SIGPIPE could end
    // the whole test process.
    ssize_t n = ::send(descriptor, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

ScriptedSocketServer::ScriptedSocketServer(std::filesystem::path path, Options options)
    : path_(std::move(path)), options_(options) {
  listener_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  auto address = address_of(path_);
  if (!listener_.valid() || ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      (options_.listen && ::listen(listener_.get(), options_.backlog) != 0)) {
    throw std::runtime_error("test server: " + os_error_text(errno));
  }
  int stop[2];
  if (::pipe2(stop, O_CLOEXEC) != 0) throw std::runtime_error("test server: pipe");
  stop_read_.reset(stop[0]);
  stop_write_.reset(stop[1]);
  // Started last, because serve() uses the listener and the stop pipe at once.
  if (options_.accept && options_.listen) thread_ = std::thread([this] { serve(); });
}

ScriptedSocketServer::~ScriptedSocketServer() {
  // Nobody reads this byte, so the stop pipe stays readable and ends the wait in handle() as well
  // as the next one in serve().
  char byte = 0;
  (void)!::write(stop_write_.get(), &byte, 1);
  if (thread_.joinable()) thread_.join();
  std::error_code ignored;
  // Closing a Unix socket leaves its file behind. The error_code form keeps the destructor from
  // throwing.
  std::filesystem::remove(path_, ignored);
}

// handle() copies both values once a request has ended, so a change also reaches a connection that
// is still sending its request.
void ScriptedSocketServer::set_answer(std::string bytes, bool close_after) {
  std::lock_guard lock(mutex_);
  answer_ = std::move(bytes);
  close_after_ = close_after;
}

void ScriptedSocketServer::fill_backlog() {
  auto address = address_of(path_);
  // A non-blocking connect to a full backlog fails with EAGAIN instead of waiting, which is the
  // sign of success here. The cap turns a backlog that keeps draining into an exception rather
  // than an endless loop.
  for (int i = 0; i < 1024; ++i) {
    UniqueFd client(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (::connect(client.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      if (errno == EAGAIN) return;
      throw std::runtime_error("test server: filling the backlog: " + os_error_text(errno));
    }
    fillers_.push_back(std::move(client));
  }
  throw std::runtime_error("test server: the backlog never filled");
}

std::string ScriptedSocketServer::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

std::size_t ScriptedSocketServer::accepted() const {
  std::lock_guard lock(mutex_);
  return accepted_;
}

bool ScriptedSocketServer::wait_for_handled(std::size_t count) const {
  std::unique_lock lock(mutex_);
  // The predicate is tested before waiting, so a count already reached returns at once.
  return handled_changed_.wait_for(lock, std::chrono::seconds(10), [&] { return handled_ >= count; });
}

void ScriptedSocketServer::serve() {
  for (;;) {
    if (!wait_readable(listener_.get(), stop_read_.get(), -1)) return;
    UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection) continue;
    {
      std::lock_guard lock(mutex_);
      ++accepted_;
    }
    handle(connection.get());
    // Closed before handled_ rises, so a test woken by wait_for_handled() knows the server's end
    // is gone.
    connection.reset();
    {
      std::lock_guard lock(mutex_);
      ++handled_;
    }
    handled_changed_.notify_all();
  }
}

void ScriptedSocketServer::handle(int connection) {
  char buffer[4096];
  bool line_done = false;
  while (!line_done) {
    if (!wait_readable(connection, stop_read_.get(), 10'000)) return;
    ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    // The end of the stream leaves the loop instead of returning, so a client that only shut down
    // its sending side still gets the answer.
    if (n <= 0) break;
    std::lock_guard lock(mutex_);
    received_.append(buffer, static_cast<std::size_t>(n));
    // Searching the new chunk is enough, as earlier ones held no line feed. Bytes behind it in the
    // same chunk are recorded too: "a\nb" adds all three.
    line_done = std::memchr(buffer, '\n', static_cast<std::size_t>(n)) != nullptr;
  }
  std::string answer;
  bool close_after = true;
  {
    // Copied out so that the lock is not held while write_all() waits for a slow client.
    std::lock_guard lock(mutex_);
    answer = answer_;
    close_after = close_after_;
  }
  write_all(connection, answer);
  if (close_after) return;
  // Held open until the client goes.
  while (wait_readable(connection, stop_read_.get(), 10'000)) {
    ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
    if (n == 0 || (n < 0 && errno != EINTR)) return;
  }
}

ForeignOwnerServer::ForeignOwnerServer(std::filesystem::path path, std::uint32_t uid) {
  int ready[2];
  int report[2];
  if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  // Built before the fork, because it can throw and the child is to make only system calls.
  auto address = address_of(path);
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    // The child makes only system calls.
    ::close(ready[0]);
    ::close(report[0]);
    // The order matters: the bind needs root's rights, and the group goes before the user because
    // setgid would be refused once root is given up.
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(2);
    // The kernel records the listener's credentials when it begins listening.
    if (::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(3);
    if (::listen(listener, 4) != 0) ::_exit(4);
    char ok = 1;
    (void)!::write(ready[1], &ok, 1);
    pollfd accept_wait{listener, POLLIN, 0};
    if (::poll(&accept_wait, 1, 10'000) != 1) ::_exit(5);
    int connection = ::accept(listener, nullptr, nullptr);
    if (connection < 0) ::_exit(6);
    std::uint64_t total = 0;
    char buffer[512];
    for (;;) {
      pollfd read_wait{connection, POLLIN, 0};
      // Silence for ten seconds also ends the count, and what arrived so far is still reported.
      if (::poll(&read_wait, 1, 10'000) != 1) break;
      ssize_t n = ::read(connection, buffer, sizeof buffer);
      if (n <= 0) break;
      total += static_cast<std::uint64_t>(n);
    }
    (void)!::write(report[1], &total, sizeof total);
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(report[1]);
  // With the parent's write ends closed, a child that exits early gives end of file on both pipes
  // instead of a wait for the full limit.
  report_.reset(report[0]);
  char ok = 0;
  pollfd wait_ready{ready[0], POLLIN, 0};
  listening_ = ::poll(&wait_ready, 1, 10'000) == 1 && ::read(ready[0], &ok, 1) == 1 && ok == 1;
  ::close(ready[0]);
}

ForeignOwnerServer::~ForeignOwnerServer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

// The count crosses as eight raw bytes, written once. A second call therefore finds the pipe at
// its end and gives none.
std::optional<std::size_t> ForeignOwnerServer::bytes_received() {
  pollfd wait_report{report_.get(), POLLIN, 0};
  std::uint64_t total = 0;
  if (::poll(&wait_report, 1, 10'000) != 1 || ::read(report_.get(), &total, sizeof total) != sizeof total)
    return std::nullopt;
  return static_cast<std::size_t>(total);
}

}  // namespace brivane_platform::testing

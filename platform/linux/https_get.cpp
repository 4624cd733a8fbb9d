/*
 * Fetches one resource over HTTPS on non-blocking sockets. https_get() splits the URL into a
 * Target, opens a TlsConnection to it, writes a GET request and puts a Reader on the stream, from
 * which read_head() and then read_body() take the answer. A redirect sends a new Target round the
 * loop on a fresh connection. One Deadline is shared by the name lookup, the connection and the
 * transfer. Failures travel up as std::unexpected with a readable text. The head must be taken
 * before the body, since both come through the Reader's one buffer.
 */
#include "platform/linux/https_get.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/ascii.h"
#include "platform/os_error.h"
#include "platform/tls_client.h"
#include "platform/unique_fd.h"

namespace brivane_platform::linux_backend {
namespace {

using Clock = std::chrono::steady_clock;
using Fail = std::unexpected<std::string>;

// Bounds the answer's head and, counted separately, the trailers after a chunked body, so a server
// that sends lines without end makes the fetch fail instead of filling memory.
constexpr std::size_t kHeadLimit = 65536;

// The defaults stand when the URL leaves a part out. The port is kept as text because the resolver
// takes it that way. host_is_ip is set for IPv4 and IPv6 alike, host_is_ipv6 only for a host in
// brackets.
struct Target {
  std::string host;  // without brackets
  std::string port = "443";
  std::string path = "/";  // path and query
  bool host_is_ip = false;
  bool host_is_ipv6 = false;
};

// Bytes that may not stand in a request line as they are get percent-encoded.
std::string request_path(std::string_view path) {
  // A space or a line break would end the request target early, so a space turns into %20. The
  // percent sign stays as it is, which keeps escapes already in the URL from being encoded twice.
  std::string out;
  for (char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F) {
      out += fmt::format("%{:02X}", byte);
    } else {
      out.push_back(c);
    }
  }
  return out.empty() ? std::string("/") : out;
}

// inet_pton() needs a terminated string, hence the copy. It takes only four decimal parts, so
// "10.1" counts as a name and not as an address.
bool is_ipv4(std::string_view host) {
  in_addr address{};
  return ::inet_pton(AF_INET, std::string(host).c_str(), &address) == 1;
}

// Takes the URL apart from left to right, then splits the authority into host and port. After the
// scheme, "//host:8443/a?b=1#c" gives the host "host", the port "8443" and the path "/a?b=1"; the
// fragment is dropped because it is not part of a request.
std::expected<Target, std::string> parse_https(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos) return Fail("the address has no scheme");
  const std::string_view scheme = url.substr(0, colon);
  if (!equals_ignoring_ascii_case(scheme, "https")) return Fail(fmt::format("the address is not https ({})", scheme));
  std::string_view rest = url.substr(colon + 1);
  if (!rest.starts_with("//")) return Fail("the address names no host");
  rest.remove_prefix(2);
  const auto authority_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authority_end);
  std::string_view path = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
  if (const auto fragment = path.find('#'); fragment != std::string_view::npos) path = path.substr(0, fragment);
  // A user name or password before the host is refused rather than dropped in silence.
  if (authority.find('@') != std::string_view::npos) return Fail("the address carries credentials");

  Target target;
  std::string_view port;
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return Fail("the address's host does not read");
    target.host = std::string(authority.substr(1, close - 1));
    target.host_is_ip = target.host_is_ipv6 = true;
    // What stands between the brackets must parse as IPv6, so a name in brackets is refused. After
    // the closing bracket only a port may follow.
    in6_addr address{};
    if (::inet_pton(AF_INET6, target.host.c_str(), &address) != 1) return Fail("the address's host does not read");
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (!after.starts_with(':')) return Fail("the address's host does not read");
      port = after.substr(1);
    }
  } else {
    // The last colon splits off the port; without one, substr() takes the whole authority. An IPv6
    // address without brackets leaves a colon in the host and fails the character check below.
    const auto port_colon = authority.rfind(':');
    target.host = std::string(authority.substr(0, port_colon));
    if (port_colon != std::string_view::npos) port = authority.substr(port_colon + 1);
    for (char c : target.host) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.' && c != '_') {
        return Fail("the address's host does not read");
      }
    }
    target.host_is_ip = is_ipv4(target.host);
  }
  if (target.host.empty()) return Fail("the address names no host");
  // An empty port, as in "host:", keeps the default. from_chars() takes no sign for an unsigned
  // number, so "+443" is refused.
  if (!port.empty()) {
    unsigned number = 0;
    auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (error != std::errc() || end != port.data() + port.size() || number == 0 || number > 65535) {
      return Fail("the address's port does not read");
    }
    // Writing the number back drops leading zeros: "0443" becomes "443", which host_header() then
    // knows as the default port.
    target.port = std::to_string(number);
  }
  target.path = request_path(path);
  return target;
}

// A fixed end point on the steady clock, so setting the system time does not move it. Each wait
// asks for the time still left, so many short waits together end at the same moment as one long
// wait.
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds limit) : limit_(limit), end_(Clock::now() + limit) {}
  // Milliseconds left for poll(), at least 0.
  int left_ms() const {
    // Rounded down, so less than a millisecond gives 0 and poll() only looks without waiting. The
    // upper bound keeps the value within int.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1'000'000));
  }
  bool passed() const { return Clock::now() >= end_; }
  std::string text() const { return fmt::format("no answer within {} ms", limit_.count()); }
  // Whole seconds and the rest stand apart, as timespec wants them: 2500 ms left gives 2 s and
  // 500,000,000 ns. A passed deadline gives zero, since a negative time is not valid here.
  timespec left_timespec() const {
    const auto left = std::max(Clock::duration::zero(), end_ - Clock::now());
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    return timespec{static_cast<time_t>(seconds.count()),
                    static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds).count())};
  }

 private:
  std::chrono::milliseconds limit_;
  Clock::time_point end_;
};

struct AddrinfoFree {
  void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};
using Addresses = std::unique_ptr<addrinfo, AddrinfoFree>;

// Name resolution within the deadline: the resolver works on its own thread, so a slow
// DNS server cannot hold the fetch past its limit.
std::expected<Addresses, std::string> resolve(const Target& target, const Deadline& deadline) {
  // Holds what the resolver's thread reads and writes. It is one heap object because control
  // points at the strings and the hints beside it, so they must neither move nor go before the
  // lookup has ended.
  struct Request {
    std::string host;
    std::string port;
    addrinfo hints{};
    gaicb control{};
  };
  auto request = std::make_unique<Request>();
  request->host = target.host;
  request->port = target.port;
  request->hints.ai_socktype = SOCK_STREAM;
  request->hints.ai_family = AF_UNSPEC;
  // A numeric address needs no DNS query; the flag limits the lookup to converting the text.
  request->hints.ai_flags = target.host_is_ip ? AI_NUMERICHOST : 0;
  request->control.ar_name = request->host.c_str();
  request->control.ar_service = request->port.c_str();
  request->control.ar_request = &request->hints;
  gaicb* list[1] = {&request->control};
  if (int r = ::getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr); r != 0) {
    return Fail(fmt::format("{} is not looked up: {}", target.host, ::gai_strerror(r)));
  }
  for (;;) {
    const timespec left = deadline.left_timespec();
    const int r = ::gai_suspend(list, 1, &left);
    // Both values only say that the request is finished; whether the name was found comes from
    // gai_error() below. After a signal the loop waits again with the time then left.
    if (r == 0 || r == EAI_ALLDONE) break;
    if (r == EAI_INTR) continue;
    if (deadline.passed() || r == EAI_AGAIN) {
      if (::gai_cancel(&request->control) == EAI_NOTCANCELED) {
        // The resolver still writes into the request: it must outlive this call.
        (void)request.release();
      }
      return Fail(deadline.text());
    }
  }
  if (int r = ::gai_error(&request->control); r != 0) {
    return Fail(fmt::format("{} is not found: {}", target.host, ::gai_strerror(r)));
  }
  // From here on the returned pointer owns the address list and frees it with freeaddrinfo().
  return Addresses(request->control.ar_result);
}

// Waits for the socket to become readable or writable; false when the deadline passed.
bool wait_for(int fd, short events, const Deadline& deadline) {
  // After a signal the wait starts again with the remaining time worked out anew. An error or
  // hang-up on the socket also gives true, so callers must still ask the socket or the TLS library
  // what happened.
  for (;;) {
    pollfd entry{fd, events, 0};
    const int r = ::poll(&entry, 1, deadline.left_ms());
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) return true;  // let the next call report the error
  }
}

// Tries the addresses in the resolver's order and returns the first socket that connects. A failed
// address leaves its reason in last, so the final error tells of the last one tried. A passed
// deadline ends the search at once, since no time is left for the others.
std::expected<UniqueFd, std::string> connect_to(const Target& target, const Deadline& deadline) {
  auto addresses = resolve(target, deadline);
  if (!addresses) return Fail(addresses.error());
  std::string last = fmt::format("{} has no address", target.host);
  for (addrinfo* a = addresses->get(); a != nullptr; a = a->ai_next) {
    // Non-blocking, so connect() and the TLS calls return at once and the waiting is left to
    // wait_for(), which knows the deadline. A blocking socket could hang past it.
    UniqueFd socket(::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
    if (socket.get() < 0) {
      last = fmt::format("no socket for {}: {}", target.host, os_error_text(errno));
      continue;
    }
    if (::connect(socket.get(), a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS) {
      last = fmt::format("the connection to {} fails: {}", target.host, os_error_text(errno));
      continue;
    }
    // The socket becomes writable when the attempt is over, whether it worked or not. SO_ERROR
    // then tells which: 0 means connected.
    if (!wait_for(socket.get(), POLLOUT, deadline)) return Fail(deadline.text());
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length);
    if (error != 0) {
      last = fmt::format("the connection to {} fails: {}", target.host, os_error_text(error));
      continue;
    }
    return socket;
  }
  return Fail(last);
}

std::string openssl_text() { return tls_error_text("the TLS library gives no reason"); }

struct SslCtxFree {
  void operator()(SSL_CTX* ctx) const { ::SSL_CTX_free(ctx); }
};
struct SslFree {
  void operator()(SSL* ssl) const { ::SSL_free(ssl); }
};

// An encrypted stream that owns its socket, context and TLS state. The constructor is private and
// open() returns an object only after the handshake has succeeded, so reading and writing need no
// check for that. It can be moved but not copied.
class TlsConnection {
 public:
  static std::expected<TlsConnection, std::string> open(const Target& target, const HttpsGetOptions& options,
                                                        const Deadline& deadline) {
    auto socket = connect_to(target, deadline);
    if (!socket) return Fail(socket.error());
    std::unique_ptr<SSL_CTX, SslCtxFree> ctx(::SSL_CTX_new(::TLS_client_method()));
    if (!ctx) return Fail(fmt::format("no TLS for {}: {}", target.host, openssl_text()));
    // Comes before SSL_new(), because a new SSL object takes its settings from the context as they
    // are at that time.
    if (auto set_up = set_up_tls_client(ctx.get(), options.extra_trusted_ca_pem); !set_up) {
      return Fail(fmt::format("no TLS for {}: {}", target.host, set_up.error()));
    }

    // SSL_set_fd() does not take over the descriptor: the UniqueFd goes on owning it and closes
    // it.
    std::unique_ptr<SSL, SslFree> ssl(::SSL_new(ctx.get()));
    if (!ssl || ::SSL_set_fd(ssl.get(), socket->get()) != 1) {
      return Fail(fmt::format("no TLS for {}: {}", target.host, openssl_text()));
    }
    // The set-up of the single connection gets the host name and has to come before SSL_connect(),
    // which works with what is set here.
    if (auto set_up = set_up_tls_connection(ssl.get(), target.host); !set_up) {
      return Fail(fmt::format("no TLS for {}: {}", target.host, set_up.error()));
    }

    TlsConnection connection(std::move(*socket), std::move(ctx), std::move(ssl));
    for (;;) {
      // The handshake takes several rounds on a non-blocking socket. The call stops when it needs
      // to read or write, the loop waits for just that direction, and the same call then goes on
      // where it stopped.
      const int r = ::SSL_connect(connection.ssl_.get());
      if (r == 1) break;
      const int error = ::SSL_get_error(connection.ssl_.get(), r);
      if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
        if (!wait_for(connection.socket_.get(), error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline)) {
          return Fail(deadline.text());
        }
        continue;
      }
      // Looked at first, so that a certificate failure is reported with its own reason and not as
      // a general handshake error.
      const long verified = ::SSL_get_verify_result(connection.ssl_.get());
      if (verified != X509_V_OK) {
        return Fail(fmt::format("{} is not trusted: {}", target.host, ::X509_verify_cert_error_string(verified)));
      }
      return Fail(fmt::format("the TLS handshake with {} fails: {}", target.host, openssl_text()));
    }
    return connection;
  }

  std::expected<void, std::string> write_all(std::string_view data, const Deadline& deadline) {
    // After a wait the library expects the same data again. That holds here because data moves
    // forward only by what a successful call has written.
    while (!data.empty()) {
      std::size_t written = 0;
      const int r = ::SSL_write_ex(ssl_.get(), data.data(), data.size(), &written);
      if (r == 1) {
        data.remove_prefix(written);
        continue;
      }
      if (auto waited = wait_after(r, deadline); !waited) return Fail(waited.error());
    }
    return {};
  }

  // Some bytes, or 0 at the end of the stream.
  std::expected<std::size_t, std::string> read_some(char* buffer, std::size_t size, const Deadline& deadline) {
    for (;;) {
      std::size_t got = 0;
      const int r = ::SSL_read_ex(ssl_.get(), buffer, size, &got);
      if (r == 1) return got;
      // The endings are sorted out before wait_after() is called, because that method would report
      // them as a broken connection. The error queue is emptied on the way, so that a later call
      // does not find the old entry.
      const int error = ::SSL_get_error(ssl_.get(), r);
      if (error == SSL_ERROR_ZERO_RETURN) return 0;
      // A server that closes without TLS's own closing message ends the stream too; a
      // body cut short this way fails its length check or its decoding.
      if (error == SSL_ERROR_SYSCALL ||
          (error == SSL_ERROR_SSL && ERR_GET_REASON(::ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING)) {
        ::ERR_clear_error();
        return 0;
      }
      if (auto waited = wait_after(r, deadline); !waited) return Fail(waited.error());
    }
  }

 private:
  TlsConnection(UniqueFd socket, std::unique_ptr<SSL_CTX, SslCtxFree> ctx, std::unique_ptr<SSL, SslFree> ssl)
      : socket_(std::move(socket)), ctx_(std::move(ctx)), ssl_(std::move(ssl)) {}

  // Shared by reads and writes. The direction to wait for comes from the TLS library and not from
  // the calling method, because TLS may have to read before it can write, or the reverse. Success
  // means that the caller should repeat the same call; an error is final.
  std::expected<void, std::string> wait_after(int result, const Deadline& deadline) {
    const int error = ::SSL_get_error(ssl_.get(), result);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
      if (!wait_for(socket_.get(), error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline)) {
        return Fail(deadline.text());
      }
      return {};
    }
    return Fail(fmt::format("the connection breaks: {}", openssl_text()));
  }

  // Declared so that the TLS state goes before its context and the socket last.
  UniqueFd socket_;
  std::unique_ptr<SSL_CTX, SslCtxFree> ctx_;
  std::unique_ptr<SSL, SslFree> ssl_;
};

// The answer's bytes as they come, with a look-ahead buffer for the head and chunk lines.
class Reader {
 public:
  // Keeps only references, so the connection and the deadline must outlive the Reader.
  Reader(TlsConnection& connection, const Deadline& deadline) : connection_(connection), deadline_(deadline) {}

  // One line without its CR LF; `limit` bounds its length.
  std::expected<std::string, std::string> line(std::size_t limit) {
    // Reads until the buffer holds a full line, cuts that off and leaves the rest for the next
    // call. The length test runs only while no line end is in the buffer, and its extra 2 leaves
    // room for the CR LF. A stream that ends before the CR LF is an error, even if part of a line
    // has come.
    for (;;) {
      const auto end = buffered_.find("\r\n");
      if (end != std::string::npos) {
        std::string out = buffered_.substr(0, end);
        buffered_.erase(0, end + 2);
        return out;
      }
      if (buffered_.size() > limit + 2) return Fail("the answer's head is too long");
      auto more = fill();
      if (!more) return Fail(more.error());
      if (*more == 0) return Fail("the answer ends early");
    }
  }

  // Up to `wanted` more bytes of the body, appended to `out`; false at the end of the stream.
  std::expected<bool, std::string> append(std::vector<std::uint8_t>& out, std::size_t wanted) {
    // Bytes that came in together with the head are used first; the connection is read only when
    // the buffer is empty. One call can therefore give less than wanted, and callers loop until
    // they have enough.
    if (buffered_.empty()) {
      auto more = fill();
      if (!more) return Fail(more.error());
      if (*more == 0) return false;
    }
    // Taking no more than wanted leaves what follows in the buffer, such as the line end after a
    // chunk and the next chunk's size.
    const std::size_t n = std::min(wanted, buffered_.size());
    out.insert(out.end(), buffered_.begin(), buffered_.begin() + static_cast<std::ptrdiff_t>(n));
    buffered_.erase(0, n);
    return true;
  }

 private:
  // Adds the result of one read, at most 16384 bytes, to the buffer. 0 means that the stream has
  // ended, not that nothing has come yet.
  std::expected<std::size_t, std::string> fill() {
    char chunk[16384];
    auto got = connection_.read_some(chunk, sizeof chunk, deadline_);
    if (!got) return Fail(got.error());
    buffered_.append(chunk, *got);
    return *got;
  }

  TlsConnection& connection_;
  const Deadline& deadline_;
  std::string buffered_;
};

// content_length is empty when the header is missing and also when chunked is set, so read_body()
// never has two rules for where the body ends.
struct Head {
  int status = 0;
  std::optional<std::uint64_t> content_length;
  bool chunked = false;
  std::optional<std::string> location;
};

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The whole text must be digits: "12 ", "+5" and an empty text give nullopt, and so does a number
// that does not fit in 64 bits.
std::optional<std::uint64_t> parse_decimal(std::string_view text) {
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Reads up to and including the empty line, so the Reader then stands at the first byte of the
// body. used adds up the lines, which bounds the head as a whole and not just each line. Fields
// other than the three compared below are passed over.
std::expected<Head, std::string> read_head(Reader& reader) {
  std::size_t used = 0;
  auto status_line = reader.line(kHeadLimit);
  if (!status_line) return Fail(status_line.error());
  used += status_line->size();
  // "HTTP/1.1 200 OK"
  if (!status_line->starts_with("HTTP/1.") || status_line->size() < 12 || (*status_line)[8] != ' ') {
    return Fail("the answer is not HTTP");
  }
  // The code fills the positions 9 to 11, after the space at 8. Shorter lines were refused above,
  // so substr() stays in range.
  auto status = parse_decimal(std::string_view(*status_line).substr(9, 3));
  if (!status) return Fail("the answer is not HTTP");
  Head head;
  head.status = static_cast<int>(*status);
  for (;;) {
    // The min() keeps the subtraction from wrapping if the status line alone has used up the
    // limit.
    auto line = reader.line(kHeadLimit - std::min(used, kHeadLimit));
    if (!line) return Fail(line.error());
    used += line->size() + 2;
    if (used > kHeadLimit) return Fail("the answer's head is too long");
    if (line->empty()) break;
    const auto colon = line->find(':');
    if (colon == std::string::npos) return Fail("the answer's head does not read");
    const std::string_view name = std::string_view(*line).substr(0, colon);
    const std::string_view value = trim(std::string_view(*line).substr(colon + 1));
    if (equals_ignoring_ascii_case(name, "Content-Length")) {
      auto length = parse_decimal(value);
      // The field may come twice with the same number. Two different lengths would leave the end
      // of the body in doubt, so they are refused.
      if (!length || (head.content_length && *head.content_length != *length)) {
        return Fail("the answer's length does not read");
      }
      head.content_length = length;
    } else if (equals_ignoring_ascii_case(name, "Transfer-Encoding")) {
      // The last coding in the list is the one that frames the body, so only that one is compared.
      const auto last = value.rfind(',');
      head.chunked =
          equals_ignoring_ascii_case(trim(last == std::string_view::npos ? value : value.substr(last + 1)), "chunked");
      if (!head.chunked) return Fail(fmt::format("the answer's transfer encoding {} is not read", value));
    } else if (equals_ignoring_ascii_case(name, "Location")) {
      head.location = std::string(value);
    }
  }
  // Chunks carry their own sizes, so a length given beside them is ignored.
  if (head.chunked) head.content_length.reset();
  return head;
}

// The end of the body is found by the announced length, by the chunks, or by the end of the
// stream, in that order of preference. A body over max_body is not an error: the answer comes back
// with an empty body, and with a size only when the server announced one.
std::expected<HttpsAnswer, std::string> read_body(Reader& reader, const Head& head, std::size_t max_body) {
  HttpsAnswer answer;
  if (head.content_length) {
    answer.size = *head.content_length;
    if (*head.content_length > max_body) return answer;  // too large: not fetched
    // Comes after the limit check, so an announced length beyond max_body reserves no memory.
    answer.body.reserve(*head.content_length);
    while (answer.body.size() < *head.content_length) {
      auto more = reader.append(answer.body, *head.content_length - answer.body.size());
      if (!more) return Fail(more.error());
      if (!*more) return Fail("the answer ends early");
    }
    return answer;
  }
  if (head.chunked) {
    for (;;) {
      auto size_line = reader.line(1024);
      if (!size_line) return Fail(size_line.error());
      std::string_view digits = *size_line;
      // Anything from a semicolon on is an extension and is dropped; without one, the whole line
      // stays. The size is hexadecimal: "1A;x=y" gives 26.
      digits = digits.substr(0, digits.find(';'));
      digits = trim(digits);
      std::uint64_t size = 0;
      auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), size, 16);
      if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
        return Fail("the answer's chunks do not read");
      }
      // A chunk of size 0 carries no data and marks the end of the body; only the trailers follow.
      if (size == 0) break;
      if (answer.body.size() + size > max_body) {
        answer.body.clear();
        return answer;  // runs past the limit: no size
      }
      const std::size_t target = answer.body.size() + size;
      while (answer.body.size() < target) {
        auto more = reader.append(answer.body, target - answer.body.size());
        if (!more) return Fail(more.error());
        if (!*more) return Fail("the answer ends early");
      }
      // The CR LF behind the chunk's data is not counted in its size. Anything but an empty line
      // here means that size and data do not agree.
      auto end_of_chunk = reader.line(0);
      if (!end_of_chunk || !end_of_chunk->empty()) return Fail("the answer's chunks do not read");
    }
    // Trailers, up to the empty line.
    for (std::size_t used = 0;;) {
      // The trailers are read but not used. An answer that breaks off before their empty line
      // fails, although all its chunks have come.
      auto trailer = reader.line(kHeadLimit);
      if (!trailer) return Fail(trailer.error());
      if (trailer->empty()) break;
      used += trailer->size();
      if (used > kHeadLimit) return Fail("the answer's head is too long");
    }
    answer.size = answer.body.size();
    return answer;
  }
  // Up to the end of the stream.
  for (;;) {
    // Asks for up to one byte more than allowed, so that an overrun shows. With a limit of 100, a
    // body of 101 bytes is too large, while 100 bytes followed by the end of the stream are
    // accepted.
    auto more = reader.append(answer.body, max_body + 1 - answer.body.size());
    if (!more) return Fail(more.error());
    if (!*more) break;
    if (answer.body.size() > max_body) {
      answer.body.clear();
      return answer;  // runs past the limit: no size
    }
  }
  answer.size = answer.body.size();
  return answer;
}

// Where a redirect leads: an absolute https: URL, or the same server.
std::expected<Target, std::string> follow(const Target& from, std::string_view location) {
  // This form names a new host although it starts with a slash, so it is tested before the plain
  // path below.
  if (location.starts_with("//")) return parse_https(fmt::format("https:{}", location));
  const auto colon = location.find(':');
  const auto slash = location.find('/');
  // A colon ends a scheme only when no slash comes before it, so "img/a:1" is taken as a relative
  // path.
  if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash)) {
    const std::string_view scheme = location.substr(0, colon);
    if (!equals_ignoring_ascii_case(scheme, "https"))
      return Fail(fmt::format("the answer moved to another scheme ({})", scheme));
    return parse_https(location);
  }
  // The copy keeps the host, the port and both address flags; only the path is replaced.
  Target next = from;
  if (location.starts_with('/')) {
    next.path = request_path(location.substr(0, location.find('#')));
  } else {
    // The old query is cut off first because it may hold slashes of its own. From "/a/b.png?x=1"
    // the folder "/a/" remains, and the location "c.png" leads to "/a/c.png".
    const std::string_view base = std::string_view(from.path).substr(0, from.path.find('?'));
    next.path =
        request_path(fmt::format("{}{}", base.substr(0, base.rfind('/') + 1), location.substr(0, location.find('#'))));
  }
  return next;
}

// An IPv6 address gets its brackets back, or its colons could not be told from the one before the
// port. The default port is left out: "::1" with port 8443 gives "[::1]:8443", with port 443 just
// "[::1]".
std::string host_header(const Target& target) {
  const std::string host = target.host_is_ipv6 ? fmt::format("[{}]", target.host) : target.host;
  return target.port == "443" ? host : fmt::format("{}:{}", host, target.port);
}

}  // namespace

std::expected<HttpsAnswer, std::string> https_get(std::string_view url, const HttpsGetOptions& options) {
  auto target = parse_https(url);
  if (!target) return Fail(target.error());
  // Started once, outside the loop, so redirects use up the same limit instead of each getting a
  // new one.
  const Deadline deadline(options.limit);
  for (int redirects = 0;; ++redirects) {
    // The request asks the server to close afterwards, so each round needs a new connection. The
    // old one goes at the end of its round, with a redirect's body left unread.
    auto connection = TlsConnection::open(*target, options, deadline);
    if (!connection) return Fail(connection.error());
    const std::string request = fmt::format(
        "GET {} HTTP/1.1\r\nHost: {}\r\nAccept: image/*\r\nUser-Agent: BRIVANE-Companion\r\nConnection: close\r\n\r\n",
        target->path, host_header(*target));
    if (auto sent = connection->write_all(request, deadline); !sent) return Fail(sent.error());

    Reader reader(*connection, deadline);
    auto head = read_head(reader);
    if (!head) return Fail(head.error());
    const bool redirect =
        head->status == 301 || head->status == 302 || head->status == 303 || head->status == 307 || head->status == 308;
    if (redirect) {
      if (!head->location) return Fail(fmt::format("{} answered {} without a location", target->host, head->status));
      // With max_redirects at 3, the redirects met at the counts 0, 1 and 2 are followed and a
      // fourth one fails. With 0, the first one fails.
      if (redirects >= options.max_redirects) return Fail("the answer moved too many times");
      auto next = follow(*target, *head->location);
      if (!next) return Fail(next.error());
      *target = std::move(*next);
      continue;
    }
    // Other success codes, such as 204 or 206, are failures here as well, since only 200 stands
    // for the whole resource.
    if (head->status != 200) return Fail(fmt::format("{} answered {}", target->host, head->status));
    return read_body(reader, *head, options.max_body);
  }
}

}  // namespace brivane_platform::linux_backend

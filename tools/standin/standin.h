// StandIn: the loopback stand-in of the product's online services, for tests (in-process)
// and local runs (the brivane-standin program).
//
// It serves HTTPS on 127.0.0.1 with a test certificate authority and a leaf certificate made
// at start; clients trust ca_pem() through their test-only option. Every request is recorded
// (service, connection, method, target, headers, body, arrival). A request is answered by
// the first action scripted for its route, if any, else by the route itself (the main
// backend's routes keep accounts, sessions and tokens of their own), else 404.
//
//   brivane_standin::StandIn standin;
//   auto tokens = standin.mothership().sign_in("42");
//   standin.script("GET", "profile/me", Action::reply(503));  // once, then the route answers
//   ... send to standin.url() ...
//   EXPECT_EQ(standin.count("GET", "profile/me"), 2u);
//
// The companion service's routes and its WebSocket link are served on the main backend's
// address too (companion_service.h, link_server.h): companion().links() scripts the link.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/net/http_header.h"
#include "tools/standin/companion_service.h"
#include "tools/standin/mothership.h"
#include "tools/standin/sign_in_options.h"

namespace brivane_standin {

using brivane_core::net::HttpHeader;

enum class Service {
  Mothership,  // the main backend, https://127.0.0.1:{port}
  Elsewhere,   // a second origin with no routes of its own (redirect targets), https://localhost:{port}
};

std::string_view service_name(Service service);

struct RecordedRequest {
  Service service = Service::Mothership;
  std::uint64_t connection = 0;  // per service, numbered from 1 in the order accepted
  std::string method;
  std::string target;  // as sent: "/profile/me?x=1"
  std::string path;    // without the leading "/" and the query: "profile/me"
  std::vector<HttpHeader> headers;
  std::string body;
  std::chrono::steady_clock::time_point arrived;  // when the whole request had been read
  std::int64_t arrived_unix_ms = 0;

  std::optional<std::string> header(std::string_view name) const;
  // The token of an "Authorization: Bearer {}" header.
  std::optional<std::string> bearer() const;
};

// Holds the requests it is scripted for until released; they are then answered as their
// action says (by default by their route). Copies share one state. Safe from any thread.
class Hold {
 public:
  Hold();
  void release();
  // The number of requests being held right now.
  std::size_t waiting() const;
  // Blocks until at least `count` requests are being held; false after `limit` of real time.
  bool wait_until_waiting(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

  struct State;
  const std::shared_ptr<State>& state() const { return state_; }

 private:
  std::shared_ptr<State> state_;
};

// What the stand-in does with one request, in place of its route's own answer.
class Action {
 public:
  enum class Kind { Reply, Pass, NeverAnswer, CloseBeforeStatus, PartialBody };

  // `body` goes with Content-Type "application/json" unless `headers` name another.
  static Action reply(std::uint32_t status, std::string body = {}, std::vector<HttpHeader> headers = {});
  static Action redirect(std::uint32_t status, std::string location);
  // The route's own answer (useful after a hold).
  static Action pass();
  // Held until released, then the route's own answer: pass().after(hold).
  static Action hold(const Hold& hold);
  static Action never_answer();
  static Action close_before_status();
  // The header promises `declared_length` bytes; `part` follows; then the connection stays
  // silent, or is closed when `close` is set.
  static Action partial_body(std::uint32_t status, std::string part, std::size_t declared_length, bool close);

  // This action, once the hold is released: Action::reply(401).after(hold).
  Action after(const Hold& hold) &&;

  Kind kind() const { return kind_; }

 private:
  friend class StandIn;
  Kind kind_ = Kind::Reply;
  std::uint32_t status_ = 200;
  std::string body_;
  std::vector<HttpHeader> headers_;
  std::size_t declared_length_ = 0;
  bool close_ = false;
  std::shared_ptr<Hold::State> hold_;
};

class StandIn {
 public:
  struct Options {
    // The leaf certificate's subject alternative names.
    std::vector<std::string> certificate_names = {"127.0.0.1", "localhost"};
    Mothership::Options mothership;
    SignInOptions sign_in;  // GET authorize: the browser sign-in page
  };

  // Starts serving at once on its own thread. Throws std::runtime_error when it cannot.
  StandIn();
  explicit StandIn(Options options);
  ~StandIn();
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

  // The base URL of a service, without a trailing slash.
  std::string url(Service service = Service::Mothership) const;
  std::uint16_t port(Service service = Service::Mothership) const;
  // A port that accepts TCP connections and never answers, not even the TLS set-up.
  std::uint16_t silent_port() const;
  // The test certificate authority (PEM) that signed the leaf.
  const std::string& ca_pem() const;

  // Appends a one-time action for the route (the path without its leading "/" or query).
  void script(Service service, std::string method, std::string path, Action action);
  void script(std::string method, std::string path, Action action) {
    script(Service::Mothership, std::move(method), std::move(path), std::move(action));
  }

  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests_to(std::string_view method, std::string_view path,
                                           Service service = Service::Mothership) const;
  std::size_t count(std::string_view method, std::string_view path, Service service = Service::Mothership) const;
  // Blocks until the route has seen `count` requests; false after `limit` of real time.
  bool wait_for(std::string_view method, std::string_view path, std::size_t count,
                std::chrono::milliseconds limit = std::chrono::seconds(10),
                Service service = Service::Mothership) const;
  void clear_requests();

  // The main backend's accounts, sessions and tokens.
  Mothership& mothership();
  // The companion service's computers and its link.
  CompanionService& companion();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace brivane_standin

/*
 * Runs two HTTPS servers and a silent listener on one io_context thread, while test threads script
 * answers and inspect what arrived. A request enters Impl::handle, is recorded, takes the next
 * action scripted for its route, waits if that action carries a hold, and ends in the scripted
 * response or in route_answer. The records and scripts are shared between the threads under
 * Impl::mutex. A Hold has a lock of its own and links a blocked test thread with suspended
 * coroutines.
 */
#include "tools/standin/standin.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <fmt/format.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>

#include "core/src/runtime/notify.h"
#include "platform/thread_name.h"
#include "tools/standin/https_server.h"
#include "tools/standin/sign_in_routes.h"
#include "tools/standin/tls_material.h"

namespace brivane_standin {

namespace asio = boost::asio;

std::string_view service_name(Service service) {
  switch (service) {
    case Service::Mothership: return "mothership";
    case Service::Elsewhere: return "elsewhere";
  }
  return "unknown";
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  auto value = brivane_core::net::find_header(headers, name);
  return value ? std::optional<std::string>(std::string(*value)) : std::nullopt;
}

// The prefix match is exact, including case: "Bearer abc" gives "abc", "bearer abc" gives nothing,
// and "Bearer " with no token gives an empty string.
std::optional<std::string> RecordedRequest::bearer() const {
  auto value = header("Authorization");
  constexpr std::string_view kPrefix = "Bearer ";
  if (!value || !value->starts_with(kPrefix)) return std::nullopt;
  return value->substr(kPrefix.size());
}

// ---- holds ----

struct Hold::State {
  mutable std::mutex mutex;
  // Two signals serve two kinds of waiter: `changed` wakes threads blocked in wait_until_waiting,
  // `wake` resumes coroutines, which must not block the io thread.
  std::condition_variable_any changed;
  // Never goes back to false, so a request that reaches the hold after its release passes straight
  // through.
  bool released = false;
  std::size_t waiting = 0;
  brivane_core::runtime::Broadcast wake;
};

Hold::Hold() : state_(std::make_shared<State>()) {}

// The flag is set before either signal, so a waiter that wakes finds it true.
void Hold::release() {
  {
    std::lock_guard lock(state_->mutex);
    state_->released = true;
  }
  state_->changed.notify_all();
  state_->wake.notify_all();
}

std::size_t Hold::waiting() const {
  std::lock_guard lock(state_->mutex);
  return state_->waiting;
}

// The count falls again once the hold is released, so call this before release(); afterwards it
// may run into the limit.
bool Hold::wait_until_waiting(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, limit, [&] { return state_->waiting >= count; });
}

namespace {

// Takes the shared pointer by value, so the state outlives the caller's Hold while the coroutine
// is suspended. It subscribes before its first look at the flag, so a release after that look
// finds the waiter already subscribed.
asio::awaitable<void> wait_for_release(std::shared_ptr<Hold::State> state) {
  auto waiter = state->wake.subscribe();
  {
    std::lock_guard lock(state->mutex);
    ++state->waiting;
  }
  state->changed.notify_all();
  // The flag decides, not the wake-up: a wake without a release goes round again. The lock is
  // dropped before co_await, since holding it while suspended would block release().
  for (;;) {
    {
      std::lock_guard lock(state->mutex);
      if (state->released) {
        --state->waiting;
        break;
      }
    }
    co_await waiter->wait();
  }
  state->changed.notify_all();
}

}  // namespace

// ---- actions ----

Action Action::reply(std::uint32_t status, std::string body, std::vector<HttpHeader> headers) {
  Action action;
  action.kind_ = Kind::Reply;
  action.status_ = status;
  action.body_ = std::move(body);
  action.headers_ = std::move(headers);
  return action;
}

// The body is empty, so handle adds no Content-Type.
Action Action::redirect(std::uint32_t status, std::string location) {
  return reply(status, {}, {{"Location", std::move(location)}});
}

Action Action::pass() {
  Action action;
  action.kind_ = Kind::Pass;
  return action;
}

Action Action::hold(const Hold& hold) { return pass().after(hold); }

// Callable on a temporary or a moved action only. It keeps the shared state rather than the Hold,
// so the caller's Hold may go away first; a second call replaces the first hold.
Action Action::after(const Hold& hold) && {
  hold_ = hold.state();
  return std::move(*this);
}

Action Action::never_answer() {
  Action action;
  action.kind_ = Kind::NeverAnswer;
  return action;
}

Action Action::close_before_status() {
  Action action;
  action.kind_ = Kind::CloseBeforeStatus;
  return action;
}

// With part "abc" and a declared length of 10, the client is left waiting for 7 more bytes, or
// sees the connection end early when `close` is set.
Action Action::partial_body(std::uint32_t status, std::string part, std::size_t declared_length, bool close) {
  Action action;
  action.kind_ = Kind::PartialBody;
  action.status_ = status;
  action.body_ = std::move(part);
  action.declared_length_ = declared_length;
  action.close_ = close;
  return action;
}

// ---- the stand-in ----

struct StandIn::Impl {
  explicit Impl(Options options)
      : material(make_tls_material(options.certificate_names)),
        work(asio::make_work_guard(io)),
        mothership(options.mothership),
        companion(mothership),
        sign_in(options.sign_in) {}

  asio::awaitable<Response> handle(Service service, IncomingRequest incoming);
  std::optional<Action> next_action(Service service, const std::string& method, const std::string& path);
  Response route_answer(const RecordedRequest& request);

  // Members are built in this order and destroyed in reverse: `io` must come before the work guard
  // and the servers that use it, and `mothership` before `companion`, which is constructed from
  // it.
  asio::io_context io;
  TlsMaterial material;
  asio::executor_work_guard<asio::io_context::executor_type> work;
  Mothership mothership;
  CompanionService companion;
  SignInOptions sign_in;
  std::unique_ptr<HttpsServer> main_server;
  std::unique_ptr<HttpsServer> elsewhere_server;
  std::unique_ptr<SilentListener> silent;
  std::thread thread;

  // Guards `records` and `scripts`, which the io thread and the test threads both touch.
  mutable std::mutex mutex;
  std::condition_variable_any recorded;
  std::vector<RecordedRequest> records;
  // One queue per service, method and path, served first in, first out.
  std::map<std::tuple<Service, std::string, std::string>, std::deque<Action>> scripts;
};

// An emptied queue stays in the map and counts as no script. With two actions queued, the first
// two requests take them and the third gets the route's answer.
std::optional<Action> StandIn::Impl::next_action(Service service, const std::string& method, const std::string& path) {
  std::lock_guard lock(mutex);
  auto found = scripts.find({service, method, path});
  if (found == scripts.end() || found->second.empty()) return std::nullopt;
  Action action = std::move(found->second.front());
  found->second.pop_front();
  return action;
}

// The handlers are asked in turn and the first that answers wins; the sign-in page comes before
// the rest. A request to Elsewhere matches none of them and gets the 404.
Response StandIn::Impl::route_answer(const RecordedRequest& request) {
  Response response;
  response.headers.push_back({"Content-Type", "application/json"});
  if (request.service == Service::Mothership && request.method == "GET" && request.path == "authorize") {
    // The query is cut from the target because `path` no longer has it: "/authorize?state=a"
    // passes on "state=a", and no "?" passes on an empty view.
    const auto question = request.target.find('?');
    return sign_in_page(
        mothership, sign_in,
        question == std::string::npos ? std::string_view() : std::string_view(request.target).substr(question + 1),
        fmt::format("https://127.0.0.1:{}", main_server->port()));
  }
  if (request.service == Service::Mothership) {
    if (auto answer = mothership.handle(request.method, request.path, request.bearer(), request.body)) {
      response.status = answer->status;
      response.body = std::move(answer->body);
      return response;
    }
    // This response is returned whole, without the JSON Content-Type prepared above.
    if (auto link = companion.link(request.method, request.path, request.bearer())) return std::move(*link);
    if (auto answer = companion.handle(request.method, request.path, request.bearer(), request.body)) {
      response.status = answer->status;
      response.body = std::move(answer->body);
      return response;
    }
  }
  response.status = 404;
  response.body = R"({"detail":"not found"})";
  return response;
}

// `incoming` is taken by value so that it lives in the coroutine's frame across the suspension at
// a hold.
asio::awaitable<Response> StandIn::Impl::handle(Service service, IncomingRequest incoming) {
  RecordedRequest request;
  request.service = service;
  request.connection = incoming.connection;
  request.method = std::move(incoming.method);
  request.target = std::move(incoming.target);
  // A view into request.target, which must stay unchanged until the copy below. "/profile/me?x=1"
  // becomes "profile/me"; only one leading slash goes.
  std::string_view path = request.target;
  if (auto query = path.find('?'); query != std::string_view::npos) path = path.substr(0, query);
  if (path.starts_with('/')) path.remove_prefix(1);
  request.path = std::string(path);
  request.headers = std::move(incoming.headers);
  request.body = std::move(incoming.body);
  request.arrived = std::chrono::steady_clock::now();
  request.arrived_unix_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  {
    std::lock_guard lock(mutex);
    // Recorded before an action is chosen, so requests that are held or never answered count too.
    // It is a copy, as the rest of this function still uses `request`.
    records.push_back(request);
  }
  recorded.notify_all();

  // The action is taken on arrival, before any hold, so a later request on the same route gets the
  // next action and may be answered first.
  auto action = next_action(service, request.method, request.path);
  if (!action) co_return route_answer(request);

  // Only this coroutine is suspended; the io thread goes on serving other requests.
  if (action->hold_) {
    auto waiting = wait_for_release(action->hold_);
    co_await std::move(waiting);
  }
  Response response;
  switch (action->kind_) {
    // The route is asked after the hold, so its answer reflects the accounts and tokens as they
    // are at release, not at arrival.
    case Action::Kind::Pass: co_return route_answer(request);
    case Action::Kind::NeverAnswer: response.kind = Response::Kind::NeverAnswer; co_return response;
    case Action::Kind::CloseBeforeStatus: response.kind = Response::Kind::CloseBeforeStatus; co_return response;
    case Action::Kind::PartialBody:
      response.kind = Response::Kind::PartialBody;
      response.status = action->status_;
      response.body = std::move(action->body_);
      response.declared_length = action->declared_length_;
      response.close_after_part = action->close_;
      co_return response;
    case Action::Kind::Reply: break;
  }
  response.status = action->status_;
  response.headers = std::move(action->headers_);
  response.body = std::move(action->body_);
  // A type named by the script is kept, and a response without a body gets none.
  if (!response.body.empty() && !brivane_core::net::find_header(response.headers, "Content-Type")) {
    response.headers.push_back({"Content-Type", "application/json"});
  }
  co_return response;
}

StandIn::StandIn() : StandIn(Options{}) {}

StandIn::StandIn(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {
  // The handlers and the thread keep this raw pointer; it stays valid because Impl lives on the
  // heap and the destructor joins the thread before freeing it.
  Impl* impl = impl_.get();
  auto handler_for = [impl](Service service) {
    return [impl, service](IncomingRequest request) { return impl->handle(service, std::move(request)); };
  };
  impl->main_server =
      std::make_unique<HttpsServer>(impl->io.get_executor(), impl->material, handler_for(Service::Mothership));
  impl->elsewhere_server =
      std::make_unique<HttpsServer>(impl->io.get_executor(), impl->material, handler_for(Service::Elsewhere));
  impl->silent = std::make_unique<SilentListener>(impl->io.get_executor());
  // Started last, so that the servers are in place before a handler can run: route_answer reads
  // main_server for its port. The work guard keeps run() from returning while there is nothing to
  // do.
  impl->thread = std::thread([impl] {
    brivane_platform::set_current_thread_name("brivane-standin");
    impl->io.run();
  });
}

// stop() makes run() return without waiting for held or unanswered requests. The servers are torn
// down only after the join, when no handler can be using them, and while `io` still exists.
StandIn::~StandIn() {
  impl_->work.reset();
  impl_->io.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
  impl_->main_server.reset();
  impl_->elsewhere_server.reset();
  impl_->silent.reset();
}

// The two services differ in host name as well as port; the default certificate names cover both
// hosts.
std::string StandIn::url(Service service) const {
  switch (service) {
    case Service::Mothership: return fmt::format("https://127.0.0.1:{}", port(service));
    case Service::Elsewhere: return fmt::format("https://localhost:{}", port(service));
  }
  return {};
}

std::uint16_t StandIn::port(Service service) const {
  return service == Service::Mothership ? impl_->main_server->port() : impl_->elsewhere_server->port();
}

std::uint16_t StandIn::silent_port() const { return impl_->silent->port(); }

const std::string& StandIn::ca_pem() const { return impl_->material.ca_certificate_pem; }

void StandIn::script(Service service, std::string method, std::string path, Action action) {
  std::lock_guard lock(impl_->mutex);
  impl_->scripts[{service, std::move(method), std::move(path)}].push_back(std::move(action));
}

std::vector<RecordedRequest> StandIn::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->records;
}

std::vector<RecordedRequest> StandIn::requests_to(std::string_view method, std::string_view path,
                                                  Service service) const {
  std::lock_guard lock(impl_->mutex);
  std::vector<RecordedRequest> out;
  for (const auto& r : impl_->records) {
    if (r.service == service && r.method == method && r.path == path) out.push_back(r);
  }
  return out;
}

std::size_t StandIn::count(std::string_view method, std::string_view path, Service service) const {
  return requests_to(method, path, service).size();
}

// `count` is the total since the start or the last clear_requests(), not the number still to come.
// The records are counted in place because requests_to would lock the same mutex again.
bool StandIn::wait_for(std::string_view method, std::string_view path, std::size_t count,
                       std::chrono::milliseconds limit, Service service) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->recorded.wait_for(lock, limit, [&] {
    return static_cast<std::size_t>(std::count_if(impl_->records.begin(), impl_->records.end(), [&](const auto& r) {
             return r.service == service && r.method == method && r.path == path;
           })) >= count;
  });
}

// Scripted actions stay queued; only the records go.
void StandIn::clear_requests() {
  std::lock_guard lock(impl_->mutex);
  impl_->records.clear();
}

Mothership& StandIn::mothership() { return impl_->mothership; }
CompanionService& StandIn::companion() { return impl_->companion; }

}  // namespace brivane_standin

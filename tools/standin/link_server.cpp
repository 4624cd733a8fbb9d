/*
 * Runs the server end of WebSocket links: serve finishes the handshake on a connection taken over
 * from the HTTPS server, records each message, passes it to the observers and queues an answer to
 * a hello or a ping. Reading and writing are two coroutines that share an OpenLink; what serve,
 * send, close and drop want done goes through its queue to write_each. State is shared by the
 * links and the public methods under its mutex, and the waiting methods sleep on changed until
 * serve notifies it.
 */
#include "tools/standin/link_server.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <algorithm>
#include <variant>

#include "core/src/runtime/notify.h"
#include "tools/standin/taken_connection.h"

namespace brivane_standin {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;

namespace {

// Errors come back as values in the tuple, so a link that breaks off ends its coroutines without
// an exception.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

struct SendText {
  std::string text;
};
struct SendClose {
  std::optional<std::uint16_t> code;
};
struct Drop {};
struct Finish {};  // the reader ended: the writer ends too
using Outgoing = std::variant<SendText, SendClose, Drop, Finish>;

// Empty unless the text is a JSON object with a string "type". A plain "ping" therefore has no
// type, and serve compares the data itself.
std::string type_of(std::string_view text) {
  boost::system::error_code ec;
  auto value = boost::json::parse(text, ec);
  if (ec || !value.is_object()) return {};
  const auto* type = value.as_object().if_contains("type");
  if (!type || !type->is_string()) return {};
  return std::string(type->as_string());
}

std::int64_t unix_ms_now() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// One open link.
struct OpenLink {
  explicit OpenLink(TakenConnection::Stream stream) : ws(std::move(stream)) {}

  void push(Outgoing outgoing) {
    {
      std::lock_guard lock(mutex);
      queue.push_back(std::move(outgoing));
    }
    wake.notify();
  }

  websocket::stream<TakenConnection::Stream> ws;
  std::mutex mutex;
  std::deque<Outgoing> queue;
  brivane_core::runtime::Notify wake;
};

// Owned by the LinkServer and by each running serve, so a link may outlast the server object.
// mutex guards the other data fields.
struct LinkServer::State {
  mutable std::mutex mutex;
  mutable std::condition_variable_any changed;
  std::vector<LinkMessage> messages;
  std::deque<std::string> queued_demands;
  std::optional<std::string> standing_demand;
  bool answer_pings = true;
  std::uint64_t opened = 0;
  std::size_t open = 0;
  std::weak_ptr<OpenLink> newest;
  std::vector<std::function<void(const LinkMessage&)>> observers;

  // Queues for the link opened last; true means queued, not sent. newest is weak, so a link that
  // has ended is freed and gives false. The state lock is released before push takes the link's
  // own.
  bool to_newest(Outgoing outgoing) {
    std::shared_ptr<OpenLink> link;
    {
      std::lock_guard lock(mutex);
      link = newest.lock();
    }
    if (!link) return false;
    link->push(std::move(outgoing));
    return true;
  }
};

LinkServer::LinkServer() : state_(std::make_shared<State>()) {}
LinkServer::~LinkServer() = default;

void LinkServer::queue_demand(std::string text) {
  std::lock_guard lock(state_->mutex);
  state_->queued_demands.push_back(std::move(text));
}

void LinkServer::set_standing_demand(std::optional<std::string> text) {
  std::lock_guard lock(state_->mutex);
  state_->standing_demand = std::move(text);
}

void LinkServer::answer_pings(bool answer) {
  std::lock_guard lock(state_->mutex);
  state_->answer_pings = answer;
}

bool LinkServer::send(std::string text) { return state_->to_newest(SendText{std::move(text)}); }
bool LinkServer::close(std::optional<std::uint16_t> code) { return state_->to_newest(SendClose{code}); }
bool LinkServer::drop() { return state_->to_newest(Drop{}); }

std::vector<LinkMessage> LinkServer::messages() const {
  std::lock_guard lock(state_->mutex);
  return state_->messages;
}

std::vector<LinkMessage> LinkServer::messages_of_type(std::string_view type) const {
  std::lock_guard lock(state_->mutex);
  std::vector<LinkMessage> out;
  for (const auto& message : state_->messages) {
    if (message.type == type) out.push_back(message);
  }
  return out;
}

bool LinkServer::wait_for_type(std::string_view type, std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(state_->mutex);
  // Messages that came before the call count too: with two hellos recorded, a count of 2 gives
  // true at once, but after clear_messages two new ones are needed. A timeout gives false.
  return state_->changed.wait_for(lock, limit, [&] {
    return static_cast<std::size_t>(std::count_if(state_->messages.begin(), state_->messages.end(),
                                                  [&](const auto& m) { return m.type == type; })) >= count;
  });
}

std::size_t LinkServer::links_opened() const {
  std::lock_guard lock(state_->mutex);
  return state_->opened;
}

std::size_t LinkServer::links_open() const {
  std::lock_guard lock(state_->mutex);
  return state_->open;
}

bool LinkServer::wait_for_links(std::size_t opened, std::chrono::milliseconds limit) const {
  std::unique_lock lock(state_->mutex);
  // opened only grows, so a link that has closed since still counts.
  return state_->changed.wait_for(lock, limit, [&] { return state_->opened >= opened; });
}

bool LinkServer::wait_until_none_open(std::chrono::milliseconds limit) const {
  std::unique_lock lock(state_->mutex);
  // Also true at once when no link has been opened yet, so wait for the link first if one is
  // expected.
  return state_->changed.wait_for(lock, limit, [&] { return state_->open == 0; });
}

void LinkServer::clear_messages() {
  std::lock_guard lock(state_->mutex);
  state_->messages.clear();
}

void LinkServer::add_observer(std::function<void(const LinkMessage&)> observer) {
  std::lock_guard lock(state_->mutex);
  state_->observers.push_back(std::move(observer));
}

namespace {

// Sends what the test and the reader queue, one message at a time.
asio::awaitable<void> write_each(std::shared_ptr<OpenLink> link) {
  for (;;) {
    // Moved out under the lock, which is released before the co_await: held across a suspension,
    // it would block whoever pushes. The text stays in next until async_write is done with its
    // bytes.
    std::optional<Outgoing> next;
    {
      std::lock_guard lock(link->mutex);
      if (!link->queue.empty()) {
        next = std::move(link->queue.front());
        link->queue.pop_front();
      }
    }
    if (!next) {
      co_await link->wake.wait();
      continue;
    }
    if (auto* text = std::get_if<SendText>(&*next)) {
      link->ws.text(true);
      auto [ec, written] = co_await link->ws.async_write(asio::buffer(text->text), kTuple);
      (void)written;
      if (ec) co_return;
    } else if (auto* close = std::get_if<SendClose>(&*next)) {
      websocket::close_reason reason;
      if (close->code) reason = websocket::close_reason(*close->code);
      auto [ec] = co_await link->ws.async_close(reason, kTuple);
      (void)ec;
      co_return;
    } else if (std::holds_alternative<Drop>(*next)) {
      boost::system::error_code ignored;
      // Makes the pending async_read in serve fail, so the reading side ends as well.
      beast::get_lowest_layer(link->ws).close(ignored);
      co_return;
    } else {
      co_return;
    }
  }
}

}  // namespace

asio::awaitable<void> LinkServer::serve(std::unique_ptr<TakenConnection> connection, std::string computer_id) {
  // Keeps the state alive for this coroutine, which uses it instead of this from here on.
  auto state = state_;
  auto link = std::make_shared<OpenLink>(std::move(connection->stream));
  link->ws.read_message_max(16 * 1024 * 1024);
  // The HTTPS server has already read the upgrade request, so it is passed in rather than read
  // from the stream. A failed handshake returns before the link is counted.
  auto [accept_ec] = co_await link->ws.async_accept(connection->request, kTuple);
  if (accept_ec) co_return;
  std::uint64_t number = 0;
  {
    std::lock_guard lock(state->mutex);
    number = ++state->opened;
    ++state->open;
    state->newest = link;
  }
  state->changed.notify_all();
  // A WebSocket stream allows one write at a time, so messages are written by this coroutine
  // alone. Entries pushed since newest was set are waiting in the queue.
  asio::co_spawn(link->ws.get_executor(), write_each(link), asio::detached);

  beast::flat_buffer buffer;
  for (;;) {
    // async_read appends, so without this the data would begin with the previous message.
    buffer.clear();
    auto [ec, read] = co_await link->ws.async_read(buffer, kTuple);
    (void)read;
    if (ec) break;
    LinkMessage message;
    message.link = number;
    message.computer_id = computer_id;
    message.text = link->ws.got_text();
    message.data = beast::buffers_to_string(buffer.data());
    message.arrived = std::chrono::steady_clock::now();
    message.arrived_unix_ms = unix_ms_now();
    if (message.text) message.type = type_of(message.data);

    std::optional<std::string> answer;
    std::vector<std::function<void(const LinkMessage&)>> observers;
    {
      std::lock_guard lock(state->mutex);
      state->messages.push_back(message);
      if (message.text && message.data == "ping" && state->answer_pings) answer = "pong";
      if (message.type == "hello") {
        // Queued demands are used up one per hello, then the standing one repeats: with A and B
        // queued and S standing, four hellos get A, B, S, S. With neither, a hello gets no answer.
        if (!state->queued_demands.empty()) {
          answer = std::move(state->queued_demands.front());
          state->queued_demands.pop_front();
        } else {
          answer = state->standing_demand;
        }
      }
      // Copied so that they run without the lock, which an observer calling back into the
      // LinkServer would need. They run before the answer is queued, so they have seen the hello
      // before the client gets its demand.
      observers = state->observers;
    }
    state->changed.notify_all();
    for (const auto& observer : observers) observer(message);
    if (answer) link->push(SendText{std::move(*answer)});
  }
  // Without this the writer would go on waiting and keep the link alive through its shared_ptr.
  link->push(Finish{});
  {
    std::lock_guard lock(state->mutex);
    --state->open;
  }
  state->changed.notify_all();
}

}  // namespace brivane_standin

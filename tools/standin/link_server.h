// The stand-in's companion link: the WebSocket at "computers/{id}/link" of the companion
// service. It records every message a link receives with its arrival time, answers the
// text keep-alive "ping" with "pong" (unless told to withhold it), sends scripted demands
// after each hello, and on the test's word sends a text, closes with a code, or drops the
// connection without a close frame. Safe from any thread; the links themselves run on the
// stand-in's thread.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivane_standin {

struct TakenConnection;

struct LinkMessage {
  std::uint64_t link = 0;  // numbered from 1 in the order the links opened
  std::string computer_id;
  bool text = true;
  std::string data;
  std::chrono::steady_clock::time_point arrived;
  std::int64_t arrived_unix_ms = 0;
  // The "type" of a JSON object message; empty for anything else.
  std::string type;
};

class LinkServer {
 public:
  LinkServer();
  ~LinkServer();
  LinkServer(const LinkServer&) = delete;
  LinkServer& operator=(const LinkServer&) = delete;

  // A demand (its JSON text) sent once, on the next hello; queued demands go first.
  void queue_demand(std::string text);
  // A demand sent after every hello that no queued demand answers; none: no demand.
  void set_standing_demand(std::optional<std::string> text);
  // Whether a "ping" is answered with "pong" (at first it is).
  void answer_pings(bool answer);

  // To the link opened last, if it is still open; false when there is none.
  bool send(std::string text);
  // A close frame with `code` (none: a close frame without a code).
  bool close(std::optional<std::uint16_t> code);
  // The connection closed without a close frame.
  bool drop();

  std::vector<LinkMessage> messages() const;
  std::vector<LinkMessage> messages_of_type(std::string_view type) const;
  // Blocks until `count` messages of `type` arrived in all; false after `limit` of real time.
  bool wait_for_type(std::string_view type, std::size_t count,
                     std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  std::size_t links_opened() const;
  std::size_t links_open() const;
  bool wait_for_links(std::size_t opened, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  // Blocks until no link is open; false after `limit`.
  bool wait_until_none_open(std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  void clear_messages();

  // Called on the stand-in's thread for every message, after it was recorded.
  void add_observer(std::function<void(const LinkMessage&)> observer);

  // Serves one link that the listener took over for `computer_id`.
  boost::asio::awaitable<void> serve(std::unique_ptr<TakenConnection> connection, std::string computer_id);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace brivane_standin

// StateStream: the reading side of a state watch as the UI bridge follows it: the current
// state at once, then, after each change, the newest state (changes between two reads
// coalesce into the last one), and the end once the watch has closed.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <utility>

#include "core/src/runtime/watch.h"

namespace brivane_core {

template <typename State>
class StateStream {
 public:
  explicit StateStream(runtime::WatchReceiver<State> receiver) : receiver_(std::move(receiver)) {}

  // The first call gives the current state without waiting. Every later call waits for a
  // state newer than the last one given and gives a copy of it; none when the watch closed
  // (its owner is gone) with nothing newer. Throws when the waiting task is cancelled.
  boost::asio::awaitable<std::optional<State>> next() {
    if (!started_) {
      started_ = true;
      co_return receiver_.borrow_and_update();
    }
    co_return co_await receiver_.next();
  }

 private:
  runtime::WatchReceiver<State> receiver_;
  bool started_ = false;
};

}  // namespace brivane_core

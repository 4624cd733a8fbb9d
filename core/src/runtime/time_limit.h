// Time limits composed at the call site: the operation races a sleep on the given clock,
// and whichever ends first cancels the other.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/src/runtime/clock.h"

namespace brivane_core::runtime {

// The operation's value, or none when `limit` passed first (the operation is then cancelled).
template <typename T>
boost::asio::awaitable<std::optional<T>> with_time_limit(Clock& clock, Clock::Duration limit,
                                                         boost::asio::awaitable<T> operation) {
  using namespace boost::asio::experimental::awaitable_operators;
  auto outcome = co_await (std::move(operation) || clock.sleep_for(limit));
  if (outcome.index() == 0) co_return std::move(std::get<0>(outcome));
  co_return std::nullopt;
}

// For operations without a value: true when the operation ended within `limit`.
inline boost::asio::awaitable<bool> with_time_limit(Clock& clock, Clock::Duration limit,
                                                    boost::asio::awaitable<void> operation) {
  using namespace boost::asio::experimental::awaitable_operators;
  auto outcome = co_await (std::move(operation) || clock.sleep_for(limit));
  co_return outcome.index() == 0;
}

}  // namespace brivane_core::runtime

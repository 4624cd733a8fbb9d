// Time limits composed at the call site: the operation races a sleep on the given clock,
// and whichever ends first cancels the other.
//
// The limit's sleep is the clock's non-throwing wait: on the usual path the operation ends
// first and the sleep is cancelled, which costs no exception. When the time limit itself is
// cancelled from outside, it throws as a plain sleep would.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/system/system_error.hpp>

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/src/runtime/clock.h"

namespace brivane_core::runtime {

namespace detail {
// The sleep of the limit was cancelled and the operation gave nothing: the whole time limit
// is being cancelled.
[[noreturn]] inline void throw_limit_cancelled() {
  throw boost::system::system_error(boost::asio::error::operation_aborted);
}
}  // namespace detail

// The operation's value, or none when `limit` passed first (the operation is then cancelled).
template <typename T>
boost::asio::awaitable<std::optional<T>> with_time_limit(Clock& clock, Clock::Duration limit,
                                                         boost::asio::awaitable<T> operation) {
  using namespace boost::asio::experimental::awaitable_operators;
  auto outcome = co_await (std::move(operation) || clock.sleep_until_or_cancelled(clock.now() + limit));
  if (outcome.index() == 0) co_return std::move(std::get<0>(outcome));
  if (!std::get<1>(outcome)) detail::throw_limit_cancelled();
  co_return std::nullopt;
}

// For operations without a value: true when the operation ended within `limit`.
inline boost::asio::awaitable<bool> with_time_limit(Clock& clock, Clock::Duration limit,
                                                    boost::asio::awaitable<void> operation) {
  using namespace boost::asio::experimental::awaitable_operators;
  auto outcome = co_await (std::move(operation) || clock.sleep_until_or_cancelled(clock.now() + limit));
  if (outcome.index() == 0) co_return true;
  if (!std::get<1>(outcome)) detail::throw_limit_cancelled();
  co_return false;
}

}  // namespace brivane_core::runtime

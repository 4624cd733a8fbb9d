// A task on the runtime's blocking pool whose end the caller awaits, with an abnormal end
// told apart from a result: the work threw (it panicked), or the pool dropped it before it
// ran (it was cancelled, as when the runtime shuts down). The awaiting task never blocks.
#pragma once

#include <fmt/format.h>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>

#include <exception>
#include <expected>
#include <string>
#include <type_traits>
#include <utility>

#include "core/src/runtime/oneshot.h"

namespace brivane_core::companion::readings {

// The work's result, or the description of how the task ended abnormally: "the task
// panicked: {}" (the exception's text) or "the task was cancelled". A cancelled caller
// stops waiting; the work runs to its end and must hold its own references.
template <typename Work, typename R = std::invoke_result_t<Work&>>
boost::asio::awaitable<std::expected<R, std::string>> join_blocking(const boost::asio::any_io_executor& pool,
                                                                    Work work) {
  using Outcome = std::expected<R, std::string>;
  auto [sender, receiver] = runtime::oneshot<Outcome>();
  boost::asio::post(pool, [work = std::move(work), sender = std::move(sender)]() mutable {
    try {
      sender.send(Outcome(work()));
    } catch (const std::exception& e) {
      sender.send(Outcome(std::unexpect, fmt::format("the task panicked: {}", e.what())));
    } catch (...) {
      sender.send(Outcome(std::unexpect, "the task panicked"));
    }
  });
  auto outcome = co_await receiver.receive();
  if (!outcome) co_return Outcome(std::unexpect, "the task was cancelled");
  co_return std::move(*outcome);
}

}  // namespace brivane_core::companion::readings

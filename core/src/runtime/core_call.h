// call(): runs one core operation as a task of its own and hands its result to the task that
// awaits it. The operation runs on a strand of its own on `executor`, to its end: a caller
// that stops waiting (it was cancelled) does not stop it. An exception escaping the
// operation — a broken invariant — is raised again in the awaiting task rather than in the
// operation's own, so it surfaces where the result was wanted. An operation that the
// runtime drops without finishing (the runtime is going away) ends the wait as a
// cancellation.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/strand.hpp>
#include <boost/system/system_error.hpp>

#include <exception>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/src/runtime/oneshot.h"

namespace brivane_core::runtime {

namespace detail {
template <typename Operation>
using CallResult = typename std::invoke_result_t<Operation&>::value_type;

struct CallDone {};
}  // namespace detail

// `operation` is a callable returning an awaitable; its captures live as long as it runs.
template <typename Operation>
boost::asio::awaitable<detail::CallResult<Operation>> call(const boost::asio::any_io_executor& executor,
                                                           Operation operation) {
  using T = detail::CallResult<Operation>;
  using Stored = std::conditional_t<std::is_void_v<T>, detail::CallDone, T>;
  auto [sender, receiver] = oneshot<std::variant<Stored, std::exception_ptr>>();
  boost::asio::co_spawn(
      boost::asio::make_strand(executor),
      [operation = std::move(operation), sender = std::move(sender)]() mutable -> boost::asio::awaitable<void> {
        try {
          if constexpr (std::is_void_v<T>) {
            co_await operation();
            sender.send(detail::CallDone{});
          } else {
            sender.send(co_await operation());
          }
        } catch (...) {
          sender.send(std::current_exception());
        }
      },
      boost::asio::detached);
  auto outcome = co_await receiver.receive();
  if (!outcome) throw boost::system::system_error(boost::asio::error::operation_aborted);
  if (auto* error = std::get_if<std::exception_ptr>(&*outcome)) std::rethrow_exception(*error);
  if constexpr (!std::is_void_v<T>) co_return std::move(std::get<Stored>(*outcome));
}

}  // namespace brivane_core::runtime

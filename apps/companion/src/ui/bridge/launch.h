// The three ways across from the UI thread to the core runtime and back.
//
//   launch_call             the core operation runs as a core call, to its end; its result is
//                           applied on the UI thread to the entity that asked, through a weak
//                           reference: an entity gone by then never sees it.
//   launch_fire_and_forget  nothing comes back; a failure is logged with the operation's label.
//   launch_watch            the core operation sends states into a sink and ends with its
//                           outcome; each message is applied on the UI thread in the order
//                           sent, until the returned handle is dropped.
//
// The UI thread never waits on any of them. Entities are QObjects living on the UI thread;
// launchers are called there.
#pragma once

#include <QObject>
#include <QPointer>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "apps/companion/src/shell/user_texts.h"
#include "apps/companion/src/ui/bridge/operation_handle.h"
#include "apps/companion/src/ui/bridge/ui_post.h"
#include "core/log-file/src/log.h"
#include "core/src/error/core_error.h"
#include "core/src/runtime/core_call.h"
#include "core/src/runtime/spawn.h"

namespace brivane_companion::bridge {

inline constexpr std::string_view kClientTarget = "brivane_companion::client";

// The stream messages of a watch. CallFailed and CallEnded are always the last.
struct CallFailed {
  brivane_core::CoreError error;
};
struct CallEnded {};
template <typename State>
using StreamMessage = std::variant<State, CallFailed, CallEnded>;

// The core side's end of a watch's channel: sending never waits; what is sent after the UI
// side went away is dropped there.
template <typename State>
class WatchSink {
 public:
  using Deliver = std::function<void(StreamMessage<State>)>;
  explicit WatchSink(std::shared_ptr<Deliver> deliver) : deliver_(std::move(deliver)) {}
  void send(State state) const { (*deliver_)(StreamMessage<State>(std::in_place_index<0>, std::move(state))); }

 private:
  std::shared_ptr<Deliver> deliver_;
};

namespace detail {
template <typename Awaitable>
struct AwaitedType;
template <typename T>
struct AwaitedType<boost::asio::awaitable<T>> {
  using type = T;
};
}  // namespace detail

// `operation`: a callable giving an awaitable (its captures live while it runs); `apply`:
// (Entity&, result) on the UI thread.
template <typename Entity, typename Operation, typename Apply>
void launch_call(const boost::asio::any_io_executor& core, Entity* entity, Operation operation, Apply apply) {
  static_assert(std::is_base_of_v<QObject, Entity>);
  using T = typename detail::AwaitedType<std::invoke_result_t<Operation&>>::type;
  QPointer<Entity> weak(entity);
  // The core task runs detached: its handle is dropped at once.
  (void)brivane_core::runtime::spawn(
      core,
      [core, weak, operation = std::move(operation),
       apply = std::move(apply)]() mutable -> boost::asio::awaitable<void> {
        T result = co_await brivane_core::runtime::call(core, std::move(operation));
        post_to_ui([weak, apply = std::move(apply), result = std::move(result)]() mutable {
          if (Entity* alive = weak.data()) apply(*alive, std::move(result));
        });
      });
}

// `operation`: a callable giving awaitable<Result<T>>.
template <typename Operation>
void launch_fire_and_forget(const boost::asio::any_io_executor& core, std::string label, Operation operation) {
  (void)brivane_core::runtime::spawn(
      core,
      [core, label = std::move(label), operation = std::move(operation)]() mutable -> boost::asio::awaitable<void> {
        auto outcome = co_await brivane_core::runtime::call(core, std::move(operation));
        if (!outcome) {
          brivane_log::error(kClientTarget, "Companion: {} failed: {}", label, error_log_text(outcome.error()));
        }
      });
}

// `operation`: (WatchSink<State>) giving awaitable<Result<void>>, the call's outcome once its
// stream has ended. `apply`: (Entity&, StreamMessage<State>) on the UI thread. Dropping the
// handle aborts the operation wherever it waits.
template <typename State, typename Entity, typename Operation, typename Apply>
[[nodiscard]] OperationHandle launch_watch(const boost::asio::any_io_executor& core, Entity* entity,
                                           Operation operation, Apply apply) {
  static_assert(std::is_base_of_v<QObject, Entity>);
  auto delivery = std::make_shared<Delivery>();
  auto shared_apply = std::make_shared<Apply>(std::move(apply));
  QPointer<Entity> weak(entity);
  auto deliver = std::make_shared<typename WatchSink<State>::Deliver>(
      [delivery, shared_apply, weak](StreamMessage<State> message) {
        post_to_ui([delivery, shared_apply, weak, message = std::move(message)]() mutable {
          if (!delivery->live) return;
          if (Entity* alive = weak.data()) (*shared_apply)(*alive, std::move(message));
        });
      });
  auto core_task = brivane_core::runtime::spawn(
      core, [deliver, operation = std::move(operation)]() mutable -> boost::asio::awaitable<void> {
        auto outcome = co_await operation(WatchSink<State>(deliver));
        if (outcome) {
          (*deliver)(StreamMessage<State>(std::in_place_index<2>, CallEnded{}));
        } else {
          (*deliver)(StreamMessage<State>(std::in_place_index<1>, CallFailed{std::move(outcome.error())}));
        }
      });
  return OperationHandle(std::move(core_task), std::move(delivery));
}

}  // namespace brivane_companion::bridge

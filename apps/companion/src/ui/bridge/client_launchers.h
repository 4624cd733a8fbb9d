// The launchers of the core operations that the Companion starts on the shared Client:
// each is one of the bridge's shapes (launch.h) around one core call.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "apps/companion/src/ui/bridge/launch.h"
#include "core/src/account/account_state.h"
#include "core/src/client/client.h"
#include "core/src/companion/claude_code/claude_code_usage.h"
#include "core/src/companion/hardware_sensors/hardware_sensors_status.h"

namespace brivane_companion::bridge {

// What every launcher needs of its caller besides the entity.
struct CoreContext {
  boost::asio::any_io_executor core;      // the core runtime's workers
  boost::asio::any_io_executor blocking;  // its blocking pool, for file work
  std::shared_ptr<brivane_core::client::Client> client;
};

// The account's states; the stream's end reaches `on_ended` as an error without a kind.
template <typename Entity, typename OnState, typename OnEnded>
[[nodiscard]] OperationHandle launch_watch_account(const CoreContext& context, Entity* entity, OnState on_state,
                                                   OnEnded on_ended) {
  auto client = context.client;
  return launch_watch<brivane_core::auth::AccountState>(
      context.core, entity,
      [client](WatchSink<brivane_core::auth::AccountState> sink) -> boost::asio::awaitable<brivane_core::Result<void>> {
        auto states = client->account_states();
        while (auto state = co_await states.next()) sink.send(std::move(*state));
        co_return brivane_core::Result<void>{};
      },
      [on_state = std::move(on_state), on_ended = std::move(on_ended)](
          Entity& e, StreamMessage<brivane_core::auth::AccountState> message) {
        if (auto* state = std::get_if<0>(&message)) {
          on_state(e, std::move(*state));
        } else if (auto* failed = std::get_if<1>(&message)) {
          on_ended(e, std::move(failed->error));
        } else {
          on_ended(e, brivane_core::CoreError{});
        }
      });
}

// "opening the account"
void open_account_task(const CoreContext& context);
// "keeping the account"
void keep_account_task(const CoreContext& context);
// Account::sign_out without a reason; `label` names it in the failure line.
void launch_sign_out(const CoreContext& context, std::string label);

// The usage setting, read on the blocking pool; the read always gives a state.
template <typename Entity, typename Apply>
void launch_read_claude_code_usage(const CoreContext& context, Entity* entity, Apply apply) {
  auto blocking = context.blocking;
  launch_call(
      context.core, entity,
      [blocking]() -> boost::asio::awaitable<brivane_core::companion::claude_code::ClaudeCodeUsageState> {
        co_await boost::asio::post(blocking, boost::asio::use_awaitable);
        co_return brivane_core::companion::claude_code::claude_code_usage_state();
      },
      std::move(apply));
}

// Turns the usage on for `program` (with the recorder's own arguments and those that pass
// on to a status line it replaces) or off, then reads it again; the state or the error.
template <typename Entity, typename Apply>
void launch_set_claude_code_usage(const CoreContext& context, Entity* entity, std::filesystem::path program, bool on,
                                  Apply apply) {
  namespace claude_code = brivane_core::companion::claude_code;
  auto blocking = context.blocking;
  launch_call(
      context.core, entity,
      [blocking, program = std::move(program),
       on]() -> boost::asio::awaitable<brivane_core::Result<claude_code::ClaudeCodeUsageState>> {
        co_await boost::asio::post(blocking, boost::asio::use_awaitable);
        auto changed = on ? claude_code::claude_code_usage_on(program, {"--claude-status-line"},
                                                              {"--claude-status-line", "--pass-on"})
                          : claude_code::claude_code_usage_off();
        if (!changed) co_return std::unexpected(std::move(changed.error()));
        co_return claude_code::claude_code_usage_state();
      },
      std::move(apply));
}

}  // namespace brivane_companion::bridge

/*
 * Starts account operations on the shared Client without making the caller wait. Each function
 * wraps one account call in a coroutine and hands it to launch_fire_and_forget, which runs it on
 * the core executor; nothing comes back to the caller.
 */
#include "apps/companion/src/ui/bridge/client_launchers.h"

namespace brivane_companion::bridge {

void open_account_task(const CoreContext& context) {
  // The coroutine's lambda holds its own shared_ptr, so the Client stays alive even if the context
  // is gone first.
  auto client = context.client;
  launch_fire_and_forget(context.core, "opening the account",
                         [client]() -> boost::asio::awaitable<brivane_core::Result<void>> {
                           co_await client->account()->open();
                           co_return brivane_core::Result<void>{};
                         });
}

void keep_account_task(const CoreContext& context) {
  auto client = context.client;
  launch_fire_and_forget(context.core, "keeping the account",
                         [client]() -> boost::asio::awaitable<brivane_core::Result<void>> {
                           co_await client->account()->keep();
                           co_return brivane_core::Result<void>{};
                         });
}

void launch_sign_out(const CoreContext& context, std::string label) {
  auto client = context.client;
  launch_fire_and_forget(context.core, std::move(label),
                         [client]() -> boost::asio::awaitable<brivane_core::Result<void>> {
                           // The result of sign_out is passed on, so its failure is logged under
                           // label.
                           co_return client->account()->sign_out(std::nullopt);
                         });
}

}  // namespace brivane_companion::bridge

/*
 * Forwards the computer calls to the companion code, adding the client's API, database, executor
 * and rename registry. Opening a rename page gives a stream with a page id; the draft and save
 * intents find the page again by that id.
 */
#include "core/src/client/computers.h"

namespace brivane_core::client {

namespace asio = boost::asio;

asio::awaitable<Result<std::vector<companion::AccountComputer>>> list_computers(const Client& client) {
  return companion::list_computers(client.companion()->companion_api(), client.database());
}

asio::awaitable<Result<std::optional<std::string>>> remove_this_computer(const Client& client) {
  return companion::remove_this_computer(client.companion()->companion_api(), client.database());
}

OpeningStream<companion::ComputerRename> open_computer_rename(Client& client, std::string computer_id) {
  companion::ComputerRenameInputs inputs{client.companion()->companion_api(), client.database(), client.executor()};
  return companion::open_computer_rename(client.companion()->computer_renames(), std::move(inputs),
                                         std::move(computer_id));
}

Result<companion::ComputerRenameStatus> set_rename_draft(Client& client, PageId page, std::string draft) {
  auto open = client.companion()->computer_renames().get(page);
  if (!open) return fail(std::move(open).error());
  (*open)->set_draft(std::move(draft));
  // The view is returned even when the page kept its old draft, so callers compare the draft.
  return (*open)->view();
}

asio::awaitable<Result<companion::ComputerRenameStatus>> save_rename(Client& client, PageId page) {
  // The lookup runs when the coroutine is awaited, so `client` must live until then.
  auto open = client.companion()->computer_renames().get(page);
  if (!open) co_return fail(std::move(open).error());
  auto saving = companion::ComputerRename::save(std::move(*open));
  // An awaitable is move-only.
  co_return co_await std::move(saving);
}

}  // namespace brivane_core::client

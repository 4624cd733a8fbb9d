// The account's computers over a whole client: the list, this computer leaving the
// account, and the rename page with its intents.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <vector>

#include "core/src/client/client.h"
#include "core/src/companion/computer_rename.h"
#include "core/src/companion/computers.h"

namespace brivane_core::client {

boost::asio::awaitable<Result<std::vector<companion::AccountComputer>>> list_computers(const Client& client);

boost::asio::awaitable<Result<std::optional<std::string>>> remove_this_computer(const Client& client);

OpeningStream<companion::ComputerRename> open_computer_rename(Client& client, std::string computer_id);

// The intents of an open rename page, by its id; InvalidRequest "no open page {}" otherwise.
Result<companion::ComputerRenameStatus> set_rename_draft(Client& client, PageId page, std::string draft);
boost::asio::awaitable<Result<companion::ComputerRenameStatus>> save_rename(Client& client, PageId page);

}  // namespace brivane_core::client

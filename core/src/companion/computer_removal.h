// Leaving the account: when the companion is removed from the computer, this computer is
// deleted at the companion service and the id its registration stored is forgotten, so the
// account's list of computers no longer shows it. Log target
// "brivane_core::companion::computers".
#pragma once

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>

#include "core/src/call/api.h"
#include "core/src/error/result.h"
#include "core/src/storage/state_database.h"

namespace brivane_core::companion {

// The id of the computer that left the signed-in account (the DELETE was accepted or
// answered 404), none when no computer was registered (no id stored, or no companion service
// in this environment), Unauthorized when nobody is signed in, or the error of the request
// or of the state database. Any failure of the request keeps the stored id.
boost::asio::awaitable<Result<std::optional<std::string>>> remove_this_computer(
    const std::optional<call::Api>& companion_api, StateDatabase& database);

// DELETE "computers/{}": no body, 404 -> ComputerNotFound, not resendable.
net::Endpoint remove_computer_endpoint(const std::string& computer_id);

}  // namespace brivane_core::companion

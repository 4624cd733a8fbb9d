// The account's computers at the companion service: listing them (with which one is this
// computer) and this computer leaving the account. Log target
// "brivane_core::companion::computers".
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/src/call/api.h"
#include "core/src/companion/computer_records.h"
#include "core/src/error/result.h"
#include "core/src/storage/state_database.h"

namespace brivane_core::companion {

inline constexpr std::string_view kComputersTarget = "brivane_core::companion::computers";

// One computer of the account, as the core hands it on.
struct AccountComputer {
  std::string id;
  std::string name;
  std::string os;
  std::string arch;
  std::string app_version;
  // The reading kinds it cannot give (NeedsSetup or Unsupported), in catalogue order.
  std::vector<std::pair<std::string, readings::Availability>> unavailable;
  std::int64_t seen_at = 0;  // 0 when the service gave none
  bool online = false;
  // Its id equals, byte for byte, the id this computer stored for the account.
  bool is_this_computer = false;
  bool operator==(const AccountComputer&) const = default;
};

// The listed computer, marked against this computer's stored id (none: nothing stored).
AccountComputer account_computer(ListedComputer listed, const std::optional<std::string>& this_computer);

// GET "computers" for the signed-in account, in the service's order. CompanionNotDeployed
// without a companion service, Unauthorized when nobody is signed in.
boost::asio::awaitable<Result<std::vector<AccountComputer>>> list_computers(std::optional<call::Api> companion_api,
                                                                            std::shared_ptr<StateDatabase> database);

// DELETE "computers/{id}" of this computer's stored id, then forgets the id (only when it
// is still the one removed, so that one stored meanwhile by a new registration stays).
// The removed id; none when there is nothing to remove (no companion service, no id stored).
boost::asio::awaitable<Result<std::optional<std::string>>> remove_this_computer(
    std::optional<call::Api> companion_api, std::shared_ptr<StateDatabase> database);

}  // namespace brivane_core::companion

/*
 * Asks the companion service about the account's computers and ties the answers to the id this
 * computer has stored. Both requests first take the API and the account id from companion_account,
 * and the stored id is looked up under that account. Listing decodes the answer and marks the
 * computer whose id matches. Removal reads the stored id, sends a DELETE for it and forgets it
 * once the service has accepted the removal or no longer knows the computer.
 */
#include "core/src/companion/computers.h"

#include <fmt/format.h>

#include "core/log-file/src/log.h"
#include "core/src/net/http_client.h"
#include "core/src/net/percent_encode.h"
#include "core/src/storage/computer_id.h"

namespace brivane_core::companion {

namespace asio = boost::asio;

namespace {

// The 404 needs its own domain code because remove_this_computer tells a computer already gone
// from a real failure by it.
net::Endpoint removal_endpoint(std::string_view computer_id) {
  net::Endpoint endpoint(net::HttpMethod::Delete, "computers/" + net::percent_encode_segment(computer_id));
  endpoint.statuses.clear();
  endpoint.status(404, DomainErrorCode::ComputerNotFound);
  endpoint.resendable = false;
  return endpoint;
}

// Forgets the stored id only while it is still `removed`.
Result<void> forget_if_still(StateDatabase& database, const std::string& account_id, const std::string& removed) {
  auto stored = computer_id_of(database, account_id);
  if (!stored) return fail(std::move(stored).error());
  // An empty stored id differs from the removed one too, so an id already forgotten counts as
  // success. If "a" was removed and "b" has been stored since, "b" stays.
  if (*stored != removed) return {};
  return forget_computer_id(database, account_id);
}

}  // namespace

AccountComputer account_computer(ListedComputer listed, const std::optional<std::string>& this_computer) {
  AccountComputer computer;
  // Has to come before the moves below, which empty listed.id. With nothing stored, no computer is
  // marked.
  computer.is_this_computer = this_computer && *this_computer == listed.id;
  computer.unavailable = readings::unavailable_kinds(listed.availability);
  computer.seen_at = listed.seen_at.value_or(0);
  computer.online = listed.online;
  computer.id = std::move(listed.id);
  computer.name = std::move(listed.name);
  computer.os = std::move(listed.os);
  computer.arch = std::move(listed.arch);
  computer.app_version = std::move(listed.app_version);
  return computer;
}

asio::awaitable<Result<std::vector<AccountComputer>>> list_computers(std::optional<call::Api> companion_api,
                                                                     std::shared_ptr<StateDatabase> database) {
  auto taken = call::companion_account(companion_api);
  if (!taken) co_return fail(std::move(taken).error());
  // References into taken, which lives in the coroutine frame, so they stay valid across the
  // awaits.
  auto& [api, account_id] = *taken;
  net::Endpoint endpoint(net::HttpMethod::Get, "computers");
  endpoint.statuses.clear();
  auto sending = api.send(endpoint);
  auto answer = co_await std::move(sending);
  if (!answer) co_return fail(std::move(answer).error());
  auto decoding = net::decode_answer<Listed>(endpoint, std::move(*answer));
  auto listed = co_await std::move(decoding);
  if (!listed) co_return fail(std::move(listed).error());
  // Read after the answer has arrived, so an id stored during the request still counts. A database
  // error fails the whole listing instead of giving a list with no computer marked.
  auto this_computer = computer_id_of(*database, account_id);
  if (!this_computer) co_return fail(std::move(this_computer).error());
  brivane_log::debug(kComputersTarget, "Companion: account {} has {} computers", account_id, listed->computers.size());
  std::vector<AccountComputer> computers;
  computers.reserve(listed->computers.size());
  for (auto& one : listed->computers) computers.push_back(account_computer(std::move(one), *this_computer));
  co_return computers;
}

asio::awaitable<Result<std::optional<std::string>>> remove_this_computer(std::optional<call::Api> companion_api,
                                                                         std::shared_ptr<StateDatabase> database) {
  auto taken = call::companion_account(companion_api);
  if (!taken) {
    // Without a service there is nothing to leave, so this is a success with no id; other errors,
    // such as nobody being signed in, go to the caller.
    if (taken.error().domain_code() == DomainErrorCode::CompanionNotDeployed) {
      brivane_log::info(kComputersTarget,
                        "Companion: this environment has no companion service, so this computer is not registered");
      co_return std::optional<std::string>();
    }
    co_return fail(std::move(taken).error());
  }
  auto& [api, account_id] = *taken;
  auto stored = computer_id_of(*database, account_id);
  if (!stored) co_return fail(std::move(stored).error());
  if (!*stored) {
    brivane_log::info(kComputersTarget, "Companion: this computer is not registered with account {}", account_id);
    co_return std::optional<std::string>();
  }
  // This one value is sent, logged, compared and returned, even if another id is stored during the
  // request.
  const std::string computer_id = **stored;
  auto calling = api.call(removal_endpoint(computer_id));
  auto removed = co_await std::move(calling);
  if (removed) {
    brivane_log::info(kComputersTarget, "Companion: computer {} was removed from account {}", computer_id, account_id);
  } else if (removed.error().domain_code() == DomainErrorCode::ComputerNotFound) {
    brivane_log::info(kComputersTarget, "Companion: computer {} was already gone from account {}", computer_id,
                      account_id);
  } else {
    co_return fail(std::move(removed).error());
  }
  // Compared after a 404 too: a registration may have stored a new id meanwhile.
  auto forgotten = forget_if_still(*database, account_id, computer_id);
  // The service no longer has the computer here, although the caller gets an error. While the id
  // is still stored, a repeated call can send the DELETE again and take a 404 as success.
  if (!forgotten) co_return fail(std::move(forgotten).error());
  co_return std::optional<std::string>(computer_id);
}

}  // namespace brivane_core::companion

/*
 * Removes this computer from the signed-in account at the companion service and drops its stored
 * id. It first rules out the cases with nothing to do, then sends the DELETE and brings the
 * database in line with the answer. The service is asked before the stored id is touched, because
 * that id is what names the computer to remove.
 */
#include "core/src/companion/computer_removal.h"

#include "core/log-file/src/log.h"
#include "core/src/net/percent_encode.h"
#include "core/src/storage/computer_id.h"

namespace brivane_core::companion {

namespace {
constexpr std::string_view kTarget = "brivane_core::companion::computers";
}  // namespace

net::Endpoint remove_computer_endpoint(const std::string& computer_id) {
  // The id is encoded as one path segment, so a slash in it cannot alter the path. Mapping 404 to
  // ComputerNotFound is what lets the caller tell "already gone" from other failures.
  auto endpoint = net::Endpoint(net::HttpMethod::Delete, "computers/" + net::percent_encode_segment(computer_id))
                      .status(404, DomainErrorCode::ComputerNotFound);
  endpoint.resendable = false;
  return endpoint;
}

// An empty result means there was nothing to remove; an id means that computer is gone from the
// account, whether by this call or earlier.
boost::asio::awaitable<Result<std::optional<std::string>>> remove_this_computer(
    const std::optional<call::Api>& companion_api, StateDatabase& database) {
  using Removed = std::optional<std::string>;
  if (!companion_api) {
    brivane_log::info(kTarget,
                      "Companion: this environment has no companion service, so this computer is not "
                      "registered");
    co_return Removed();
  }
  auto account = call::companion_account(companion_api);
  if (!account) co_return fail(std::move(account).error());
  const auto& [api, account_id] = *account;

  auto stored = computer_id_of(database, account_id);
  if (!stored) co_return fail(std::move(stored).error());
  if (!*stored) {
    brivane_log::info(kTarget, "Companion: this computer is not registered with account {}", account_id);
    co_return Removed();
  }
  // The id is kept for the comparison after the DELETE.
  const std::string computer_id = **stored;

  auto removal = api.call(remove_computer_endpoint(computer_id));
  auto deleted = co_await std::move(removal);
  if (deleted) {
    brivane_log::info(kTarget, "Companion: computer {} was removed from account {}", computer_id, account_id);
    // A registration may have stored a new computer's id while the DELETE was under way:
    // only the id just removed is forgotten.
    auto again = computer_id_of(database, account_id);
    // This error can come back although the service has already removed the computer.
    if (!again) co_return fail(std::move(again).error());
    // If A was removed and B has been stored since, they differ and B stays; an empty store does
    // not match either.
    if (*again == computer_id) {
      if (auto forgotten = forget_computer_id(database, account_id); !forgotten) {
        co_return fail(std::move(forgotten).error());
      }
    }
    co_return Removed(computer_id);
  }
  if (deleted.error().domain_code() == DomainErrorCode::ComputerNotFound) {
    brivane_log::info(kTarget, "Companion: computer {} was already gone from account {}", computer_id, account_id);
    if (auto forgotten = forget_computer_id(database, account_id); !forgotten) {
      co_return fail(std::move(forgotten).error());
    }
    co_return Removed(computer_id);
  }
  // Other failures leave the stored id in place, so a later call can try the removal again.
  co_return fail(std::move(deleted).error());
}

}  // namespace brivane_core::companion

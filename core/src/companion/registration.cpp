/*
 * Registers this computer in two stages: a request is built from the checked name, then sent,
 * decoded and its id stored under the account's key. A failure at one stage ends the coroutine
 * with that error, so the id is returned only after it has been stored.
 */
#include "core/src/companion/registration.h"

#include <fmt/format.h>

#include "core/log-file/src/log.h"
#include "core/src/companion/computer_name.h"
#include "core/src/companion/computer_records.h"
#include "core/src/json/writer.h"
#include "core/src/net/http_client.h"
#include "core/src/storage/computer_id.h"

namespace brivane_core::companion {

namespace asio = boost::asio;

// The name is judged by its trimmed length, and the body carries the trimmed text as well, so
// surrounding blanks never reach the service.
Result<net::Endpoint> registration_endpoint(std::string_view name, std::string_view app_version) {
  if (!is_valid_name(name)) {
    return fail(CoreError::invalid_request(
        fmt::format("a computer's name is 1 to {} long once trimmed", kComputerNameMaxUnits)));
  }
  json::Writer body;
  body.begin_object()
      .member("name", trim_name(name))
      .member("os", kComputerOs)
      .member("arch", kComputerArch)
      .member("app_version", app_version)
      .end_object();
  net::Endpoint endpoint(net::HttpMethod::Post, "computers");
  // Ties status 409 to its own error code, which lets a caller tell a full account from other
  // refusals.
  endpoint.status(409, DomainErrorCode::ComputerLimitReached).json_text(body.take());
  return endpoint;
}

// The texts are taken by value because they must live across the suspensions; `api` and `database`
// are references, which the caller has to keep alive until the coroutine ends.
asio::awaitable<Result<std::string>> register_computer(const call::Api& api, StateDatabase& database,
                                                       std::string account_id, std::string name,
                                                       std::string app_version) {
  auto endpoint = registration_endpoint(name, app_version);
  if (!endpoint) co_return fail(std::move(endpoint).error());
  auto sending = api.send(*endpoint);
  auto answer = co_await std::move(sending);
  if (!answer) co_return fail(std::move(answer).error());
  auto decoding = net::decode_answer<Created>(*endpoint, std::move(*answer));
  auto created = co_await std::move(decoding);
  if (!created) co_return fail(std::move(created).error());
  auto stored = database.set(computer_id_key(account_id), created->id);
  if (!stored) co_return fail(std::move(stored).error());
  // Logged before the return below moves the id out.
  brivane_log::info(kRegistrationTarget, "Companion: this computer is registered with account {} as {}", account_id,
                    created->id);
  co_return std::move(created->id);
}

}  // namespace brivane_core::companion

/*
 * Sends a request with the signed-in account's access token and, on a 401, gets a newer token from
 * the session and sends it once more. A 401 does not leave send as an answer: it ends in the
 * second sending or in Unauthorized. call is send followed by the endpoint's own status check, so
 * the endpoint's table decides which domain error a status becomes.
 */
#include "core/src/call/api.h"

#include "core/log-file/src/log.h"

namespace brivane_core::call {

namespace asio = boost::asio;

namespace {
constexpr std::string_view kTarget = "brivane_core::net::api";
}  // namespace

asio::awaitable<Result<net::HttpAnswer>> Api::send(net::Endpoint endpoint) const {
  const auto method = net::method_name(endpoint.method);
  auto asking = auth_session_->access_token();
  auto token = co_await std::move(asking);
  // Two layers: an outer error means that getting the token failed, an empty inner value that
  // nobody is signed in.
  if (!token) co_return fail(std::move(token).error());
  if (!*token) {
    brivane_log::debug(kTarget, "{} {} needs an account and none is signed in", method, endpoint.shown_path());
    co_return fail(CoreError::unauthorized());
  }

  // The token is not moved here, because after a 401 refresh still has to be told which token was
  // refused.
  auto sending = service_.send_with_resend(endpoint, **token);
  auto answer = co_await std::move(sending);
  if (!answer || answer->status() != 401) co_return answer;

  brivane_log::info(kTarget, "{} {} refused the access token; refreshing and sending it again", method,
                    endpoint.shown_path());
  answer = fail(CoreError());  // the refused answer is dropped unread
  // Naming the refused token lets the session hand over a newer one that another caller has
  // already fetched, without a second refresh.
  auto refreshing = auth_session_->refresh(std::move(**token));
  auto refreshed = co_await std::move(refreshing);
  if (!refreshed) co_return fail(std::move(refreshed).error());
  if (!*refreshed) {
    brivane_log::info(kTarget, "{} {} cannot be sent again: the session has ended", method, endpoint.shown_path());
    co_return fail(CoreError::unauthorized());
  }

  auto resending = service_.send_with_resend(endpoint, std::move(**refreshed));
  auto second = co_await std::move(resending);
  if (!second || second->status() != 401) co_return second;
  brivane_log::info(kTarget, "{} {} refused a freshly refreshed access token", method, endpoint.shown_path());
  co_return fail(CoreError::unauthorized());
}

asio::awaitable<Result<void>> Api::call(net::Endpoint endpoint) const {
  auto sending = send(endpoint);
  auto answer = co_await std::move(sending);
  if (!answer) co_return fail(std::move(answer).error());
  co_return endpoint.check_status(answer->status());
}

net::Endpoint profile_endpoint() { return net::Endpoint(net::HttpMethod::Get, "profile/me"); }

net::Endpoint cancel_deletion_endpoint() {
  return net::Endpoint(net::HttpMethod::Delete, "profile/me/deletion")
      .status(409, DomainErrorCode::AccountDeletionFinal);
}

Result<std::pair<Api, std::string>> companion_account(const std::optional<Api>& companion_api) {
  // The service is checked before the account, so a missing service gives the same error whether
  // or not somebody is signed in.
  if (!companion_api) return fail(CoreError::domain(DomainErrorCode::CompanionNotDeployed, 0));
  auto account = companion_api->auth_session()->current_account();
  if (!account) return fail(CoreError::unauthorized());
  return std::pair{*companion_api, std::move(*account)};
}

bool is_computer_id(std::string_view text) {
  if (text.size() != 22) return false;
  for (char c : text) {
    const bool allowed =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

}  // namespace brivane_core::call

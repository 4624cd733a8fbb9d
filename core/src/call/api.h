// Api: the authorised calls of one service on behalf of the signed-in account. Each
// request carries the account's access token (refreshed first when it is no longer fresh);
// a 401 has the token refreshed and the request sent once more. Log target
// "brivane_core::net::api".
#pragma once

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/src/auth/auth_session.h"
#include "core/src/error/result.h"
#include "core/src/net/endpoint.h"
#include "core/src/net/http_client.h"

namespace brivane_core::call {

class Api {
 public:
  Api(net::HttpClient service, std::shared_ptr<auth::AuthSession> auth_session)
      : service_(std::move(service)), auth_session_(std::move(auth_session)) {}

  const net::HttpClient& service() const { return service_; }
  const std::shared_ptr<auth::AuthSession>& auth_session() const { return auth_session_; }

  // The answer for any status but 401, failures included (the caller checks or decodes it,
  // for example with net::decode_answer). Unauthorized when nobody is signed in (nothing is
  // sent), when the refresh after a 401 ended the session, or on a second 401.
  boost::asio::awaitable<Result<net::HttpAnswer>> send(net::Endpoint endpoint) const;

  // send, then Endpoint::check_status; the body is not read.
  boost::asio::awaitable<Result<void>> call(net::Endpoint endpoint) const;

 private:
  net::HttpClient service_;
  std::shared_ptr<auth::AuthSession> auth_session_;
};

// GET "profile/me" (answer: mothership::Me) and DELETE "profile/me/deletion" (409 ->
// AccountDeletionFinal; the answer is not read).
net::Endpoint profile_endpoint();
net::Endpoint cancel_deletion_endpoint();

// The companion service's Api and the signed-in account: Domain CompanionNotDeployed
// (status 0) when the environment has no companion service, whoever is signed in;
// Unauthorized when nobody is.
Result<std::pair<Api, std::string>> companion_account(const std::optional<Api>& companion_api);

// Exactly 22 bytes of A-Z, a-z, 0-9, "-" and "_".
bool is_computer_id(std::string_view text);

}  // namespace brivane_core::call

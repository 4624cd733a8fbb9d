// AuthGateway: the token side of the browser sign-in: where the sign-in page is (the main
// backend's address and its origin), the client id it signs in for, the gate that lets one
// sign-in record change at a time, and what the code redemption needs to reach the backend,
// the account and the secure store.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>

#include "core/src/account/account.h"
#include "core/src/auth/auth_session.h"
#include "core/src/error/result.h"
#include "core/src/mothership/records.h"
#include "core/src/net/http_client.h"
#include "core/src/runtime/gate.h"
#include "core/src/secure_store/secure_store.h"

namespace brivane_core::auth {

// The main backend's calls that name this client and this device.
struct IdentifiedApi {
  net::HttpClient backend;
  std::string client_name;
  std::string device_info;
  std::shared_ptr<AuthSession> auth_session;
};

class AuthGateway {
 public:
  // Fails with InvalidRequest "the Mothership's address: {}" (the parser's message) when
  // `mothership_url` is not a URL with a host.
  static Result<std::shared_ptr<AuthGateway>> create(IdentifiedApi identified_api, std::shared_ptr<Account> account,
                                                     std::shared_ptr<SecureStore> store, std::string mothership_url,
                                                     std::string sign_in_client_id);

  const std::string& mothership_url() const { return mothership_url_; }
  // "https://host", with ":port" when it is not the scheme's default.
  const std::string& origin() const { return origin_; }
  const std::string& sign_in_client_id() const { return sign_in_client_id_; }
  runtime::OnePermitGate& gate() { return gate_; }
  const IdentifiedApi& identified_api() const { return identified_api_; }
  const std::shared_ptr<Account>& account() const { return account_; }
  const std::shared_ptr<SecureStore>& store() const { return store_; }

  // POST "authorize/token" with the code and its verifier, without a bearer token and never
  // sent twice: the account's tokens. 422 is ValidationError, 400 SignInExpired, 401
  // SignInRejected.
  boost::asio::awaitable<Result<mothership::LoginResponse>> redeem_code(std::string code, std::string verifier) const;

 private:
  AuthGateway(IdentifiedApi identified_api, std::shared_ptr<Account> account, std::shared_ptr<SecureStore> store,
              std::string mothership_url, std::string origin, std::string sign_in_client_id)
      : mothership_url_(std::move(mothership_url)),
        origin_(std::move(origin)),
        sign_in_client_id_(std::move(sign_in_client_id)),
        identified_api_(std::move(identified_api)),
        account_(std::move(account)),
        store_(std::move(store)) {}

  std::string mothership_url_;
  std::string origin_;
  std::string sign_in_client_id_;
  runtime::OnePermitGate gate_;
  IdentifiedApi identified_api_;
  std::shared_ptr<Account> account_;
  std::shared_ptr<SecureStore> store_;
};

}  // namespace brivane_core::auth

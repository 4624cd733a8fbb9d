/*
 * Prepares what a browser sign-in needs and exchanges the code it yields for the account's tokens.
 * The address is checked once, at creation, so a gateway that exists has a parsed origin.
 * Redeeming only returns the tokens: storing them and completing the sign-in are left to the
 * caller.
 */
#include "core/src/account/auth_gateway.h"

#include <fmt/format.h>

#include "core/src/json/writer.h"
#include "core/src/net/detail/url.h"

namespace brivane_core::auth {

Result<std::shared_ptr<AuthGateway>> AuthGateway::create(IdentifiedApi identified_api, std::shared_ptr<Account> account,
                                                         std::shared_ptr<SecureStore> store, std::string mothership_url,
                                                         std::string sign_in_client_id) {
  auto parsed = net::detail::parse_url(mothership_url);
  if (!parsed) return fail(CoreError::invalid_request(fmt::format("the Mothership's address: {}", parsed.error())));
  std::string origin = fmt::format("{}://{}", parsed->scheme, net::detail::host_header(parsed->origin));
  return std::shared_ptr<AuthGateway>(new AuthGateway(std::move(identified_api), std::move(account), std::move(store),
                                                      std::move(mothership_url), std::move(origin),
                                                      std::move(sign_in_client_id)));
}

boost::asio::awaitable<Result<mothership::LoginResponse>> AuthGateway::redeem_code(std::string code,
                                                                                   std::string verifier) const {
  // An OAuth authorization-code grant with PKCE: the verifier shows that the caller is the one who
  // began the sign-in.
  json::Writer body;
  body.begin_object()
      .member("grant_type", "authorization_code")
      .member("client_id", sign_in_client_id_)
      .member("code", code)
      .member("code_verifier", verifier)
      .end_object();
  auto endpoint = net::Endpoint(net::HttpMethod::Post, "authorize/token")
                      .status(422, DomainErrorCode::ValidationError)
                      .status(400, DomainErrorCode::SignInExpired)
                      .status(401, DomainErrorCode::SignInRejected)
                      .json_text(body.take());
  // An authorization code works once, so a repeat after a lost answer could be refused although
  // the first request had succeeded.
  endpoint.resendable = false;
  auto exchanging = identified_api_.backend.send_and_decode<mothership::LoginResponse>(std::move(endpoint));
  auto login = co_await std::move(exchanging);
  co_return login;
}

}  // namespace brivane_core::auth

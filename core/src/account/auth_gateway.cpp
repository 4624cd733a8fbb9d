#include "core/src/account/auth_gateway.h"

#include <fmt/format.h>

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

}  // namespace brivane_core::auth

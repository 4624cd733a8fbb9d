/*
 * Builds the companion service's part of the client, with the address and User-Agent left empty
 * when there is no API.
 */
#include "core/src/client/companion_service.h"

namespace brivane_core::client {

CompanionService::CompanionService(std::optional<call::Api> companion_api, std::string companion_url,
                                   std::string user_agent, std::shared_ptr<StateDatabase> database,
                                   std::shared_ptr<auth::Account> account)
    : companion_api_(std::move(companion_api)), database_(std::move(database)), account_(std::move(account)) {
  // Tests the member, as the parameter has already been moved from.
  if (companion_api_) {
    companion_url_ = std::move(companion_url);
    user_agent_ = std::move(user_agent);
  }
}

}  // namespace brivane_core::client

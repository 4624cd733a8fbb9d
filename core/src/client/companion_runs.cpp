/*
 * Gathers what a companion run needs from the client and starts the run in the client's registry.
 * client.companion() is dereferenced unchecked, so it must be non-null.
 */
#include "core/src/client/companion_runs.h"

namespace brivane_core::client {

companion::CompanionRunInputs companion_run_inputs(const Client& client) {
  const auto& service = *client.companion();
  // Without an API, the service keeps neither address nor User-Agent; both become empty strings
  // here.
  return companion::CompanionRunInputs{
      .companion_api = service.companion_api(),
      .companion_url = service.companion_url().value_or(std::string()),
      .user_agent = service.user_agent().value_or(std::string()),
      .auth_session = client.auth_session(),
      .database = client.database(),
      .account = client.account(),
      .clock = client.clock(),
      .executor = client.executor(),
  };
}

PageStateStream<companion::CompanionRun> start_companion_run(Client& client, companion::CompanionRunRequest request) {
  return companion::start_run(client.companion()->companion_runs(), companion_run_inputs(client), std::move(request));
}

}  // namespace brivane_core::client

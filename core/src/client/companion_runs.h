// Starting a companion run for the client's signed-in account: the run's page in the
// client's registry, with the companion service's API, address and User-Agent, the auth
// session, the state database and the account taken from the client.
#pragma once

#include "core/src/client/client.h"
#include "core/src/companion/companion_run.h"

namespace brivane_core::client {

// What a run takes from `client`.
companion::CompanionRunInputs companion_run_inputs(const Client& client);

// CompanionRun::start on the client's registry; the page's stream (dropping it stops the run).
PageStateStream<companion::CompanionRun> start_companion_run(Client& client, companion::CompanionRunRequest request);

}  // namespace brivane_core::client

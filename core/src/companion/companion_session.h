// CompanionSession: the work of one companion run for one signed-in account. It sets up the
// reading collectors once, then loops: make sure this computer is registered, open the
// link, let the link loop serve it, and after a failure wait out a back-off and try again.
// It ends only with an error that makes further tries pointless. It also keeps the rules
// for this computer's id at the service: the stored id, registering anew, forgetting a
// removed computer. Log target "brivane_core::companion".
#pragma once

#include <boost/asio/awaitable.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/src/companion/companion_run.h"
#include "core/src/error/core_error.h"
#include "core/src/runtime/clock.h"
#include "core/src/storage/state_database.h"

namespace brivane_core::companion {

// The waits between tries, indexed by the number of waits since the last reset; past the
// last entry the last one serves.
inline constexpr std::array<std::chrono::seconds, 6> kBackoffDelays{std::chrono::seconds(1),  std::chrono::seconds(2),
                                                                    std::chrono::seconds(5),  std::chrono::seconds(10),
                                                                    std::chrono::seconds(20), std::chrono::seconds(30)};

std::chrono::seconds backoff_delay(std::uint32_t attempts);

// Errors after which trying again is pointless: Unauthorized, InvalidRequest, and Domain
// SessionExpired or ComputerLimitReached.
bool is_final(const CoreError& error);

// This computer's name for registration: COMPUTERNAME, else the host name, else "Linux".
std::string computer_name_or_default();

// Logs, forgets the stored id (a failure is only logged), and gives Domain ComputerRemoved
// with status 4001.
CoreError forget_removed_computer(StateDatabase& database, std::string_view account_id, std::string_view computer_id);

class CompanionSession {
 public:
  // Runs until it gives its final error or is dropped. `request` and `inputs` must outlive it.
  static boost::asio::awaitable<CoreError> run(std::string account_id, std::shared_ptr<CompanionRun> page,
                                               const CompanionRunRequest& request, const CompanionRunInputs& inputs);

  // Publishes Retrying with the retry time, waits the delay that `attempts` gives and
  // counts the wait.
  static boost::asio::awaitable<void> backoff(std::string computer_id, CoreError error, CompanionRun& page,
                                              std::uint32_t& attempts, runtime::Clock& clock);
};

}  // namespace brivane_core::companion

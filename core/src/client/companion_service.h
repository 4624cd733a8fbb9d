// CompanionService: the companion service's piece of the client: its authorised API (only
// in environments that have the service), the address and User-Agent that the companion
// link is built from, the state database and the account, and the registries of the
// companion's pages.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/src/account/account.h"
#include "core/src/call/api.h"
#include "core/src/companion/companion_run.h"
#include "core/src/companion/computer_rename.h"
#include "core/src/companion/hardware_sensors/hardware_sensors.h"
#include "core/src/page/page_registry.h"
#include "core/src/storage/state_database.h"

namespace brivane_core::client {

class CompanionService {
 public:
  // The address and the User-Agent are kept only with an API.
  CompanionService(std::optional<call::Api> companion_api, std::string companion_url, std::string user_agent,
                   std::shared_ptr<StateDatabase> database, std::shared_ptr<auth::Account> account);
  CompanionService(const CompanionService&) = delete;
  CompanionService& operator=(const CompanionService&) = delete;

  // None when the environment has no companion service.
  const std::optional<call::Api>& companion_api() const { return companion_api_; }
  const std::optional<std::string>& companion_url() const { return companion_url_; }
  const std::optional<std::string>& user_agent() const { return user_agent_; }

  const std::shared_ptr<StateDatabase>& database() const { return database_; }
  const std::shared_ptr<auth::Account>& account() const { return account_; }

  PageRegistry<companion::CompanionRun>& companion_runs() { return companion_runs_; }
  PageRegistry<companion::ComputerRename>& computer_renames() { return computer_renames_; }
  PageRegistry<companion::HardwareSensors>& hardware_sensors() { return hardware_sensors_; }

 private:
  std::optional<call::Api> companion_api_;
  std::optional<std::string> companion_url_;
  std::optional<std::string> user_agent_;
  std::shared_ptr<StateDatabase> database_;
  std::shared_ptr<auth::Account> account_;
  PageRegistry<companion::CompanionRun> companion_runs_;
  PageRegistry<companion::ComputerRename> computer_renames_;
  PageRegistry<companion::HardwareSensors> hardware_sensors_;
};

}  // namespace brivane_core::client

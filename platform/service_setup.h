// Setting up a system service, as the sensors helper's "install" and "uninstall" do it: the
// service manager's consent, a unit's registration, start, stop and removal. The states come
// from the ServiceManager of service_manager.h.
//
// On Linux the services are systemd units: registering writes the unit file into the unit
// folder (a temporary file renamed into place), reloads systemd and enables the unit;
// removing disables it, deletes the file and reloads. systemctl runs from its fixed place
// with the unit's name after "--".
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/os_error.h"
#include "platform/service_manager.h"

namespace brivane_platform {

class ServiceSetup : public ServiceManager {
 public:
  // Whether this process may change services (on Linux: it runs as root).
  virtual std::expected<void, OsError> open_manager() = 0;
  // Writes or replaces the unit and enables it.
  virtual std::expected<void, std::string> register_unit(std::string_view name, std::string_view text) = 0;
  // Asks it to start; does not wait for it to run.
  virtual std::expected<void, std::string> start(std::string_view name) = 0;
  // Asks it to stop; does not wait (the caller polls the state).
  virtual std::expected<void, std::string> stop(std::string_view name) = 0;
  // Disables it and deletes its unit.
  virtual std::expected<void, std::string> remove_unit(std::string_view name) = 0;
};

inline constexpr const char* kSystemUnitFolder = "/etc/systemd/system";

std::shared_ptr<ServiceSetup> system_service_setup();
// The same through another systemctl and unit folder (tests hand in a script and a folder).
std::shared_ptr<ServiceSetup> systemctl_service_setup(std::string systemctl, std::filesystem::path unit_folder);

}  // namespace brivane_platform

/*
 * Turns the service manager's and the driver's answers into one HelperInstallation value.
 * read_installation asks for the helper's service first and looks at the driver only when that
 * service is absent. An error from either source is passed up with its text unchanged.
 */
#include "core/src/companion/hardware_sensors/installation.h"

namespace brivane_core::companion {

std::expected<ServiceState, std::string> service_state(brivane_platform::ServiceManager& services,
                                                       std::string_view name) {
  return services.service_state(name);
}

std::expected<bool, std::string> helper_service_state(brivane_platform::ServiceManager& services) {
  auto state = service_state(services, kHelperServiceName);
  if (!state) return std::unexpected(std::move(state).error());
  return *state != ServiceState::Absent;
}

std::expected<bool, std::string> pawnio_installed(brivane_platform::DriverPresence& driver) {
  return driver.installed();
}

std::expected<bool, std::string> pawnio_driver_lingers(brivane_platform::DriverPresence& driver) {
  auto installed = pawnio_installed(driver);
  if (!installed) return std::unexpected(std::move(installed).error());
  // While the uninstall entry exists the driver is no leftover, so whether it runs is not asked.
  if (*installed) return false;
  return driver.running();
}

std::expected<HelperInstallation, std::string> read_installation(brivane_platform::ServiceManager& services,
                                                                 brivane_platform::DriverPresence& driver) {
  auto service = helper_service_state(services);
  if (!service) return std::unexpected(std::move(service).error());
  // An existing service settles the answer, so a driver that cannot be queried does not hide an
  // installed helper.
  if (*service) return HelperInstallation::Installed;
  auto lingers = pawnio_driver_lingers(driver);
  if (!lingers) return std::unexpected(std::move(lingers).error());
  // NotInstalled also covers a driver that is still installed without the helper's service.
  return *lingers ? HelperInstallation::DriverRunsUntilRestart : HelperInstallation::NotInstalled;
}

}  // namespace brivane_core::companion

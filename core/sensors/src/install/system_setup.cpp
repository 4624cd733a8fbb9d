/*
 * Ties the set-up commands to the real computer. Each command without arguments builds a new
 * SetupSystem and hands it to the overload of the same name that takes one, so the commands share
 * no state here.
 */
#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/sensors/src/install/install_folder.h"
#include "core/sensors/src/install/install_helper.h"
#include "platform/program_file.h"

#ifndef BRIVANE_PAWNIO_SETUP_SHA256
#define BRIVANE_PAWNIO_SETUP_SHA256 ""
#endif
#ifndef BRIVANE_PRESENTMON_SHA256
#define BRIVANE_PRESENTMON_SHA256 ""
#endif

namespace brivane_sensors::install {

SetupSystem system_setup() {
  // TMPDIR counts only when it is an absolute path: "/var/tmp" is taken, while an unset, empty or
  // relative value such as "tmp" gives "/tmp".
  const char* tmpdir = std::getenv("TMPDIR");
  // Designated initialisers must keep the order of the struct's fields. The out field is not
  // named, so it stays at stdout.
  return SetupSystem{
      .install_folder = std::filesystem::path(kInstallFolder),
      // Only compared with the program's own path: a copy there removes itself.
      .temporary_folder = std::filesystem::path(tmpdir != nullptr && *tmpdir == '/' ? tmpdir : "/tmp"),
      .program_file = [] { return brivane_platform::own_program_file(); },
      .services = brivane_platform::system_service_setup(),
      .driver = brivane_platform::system_driver_presence(),
      .launcher = brivane_platform::system_process_launcher(),
      .elevation = brivane_platform::system_elevation(),
      .sleep = [](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); },
      .now = [] { return std::chrono::steady_clock::now(); },
      .pawnio_setup_sha256 = BRIVANE_PAWNIO_SETUP_SHA256,
      .presentmon_sha256 = BRIVANE_PRESENTMON_SHA256,
  };
}

SetupResult install_helper() {
  auto system = system_setup();
  return install_helper(system);
}

SetupResult uninstall_helper() {
  auto system = system_setup();
  return uninstall_helper(system);
}

SetupResult remove_helper() {
  auto system = system_setup();
  return remove_helper(system);
}

}  // namespace brivane_sensors::install

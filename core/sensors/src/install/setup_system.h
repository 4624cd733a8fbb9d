// What the set-up commands work with: their fixed folders, the service manager, the driver's
// presence, the processes they run, the elevation of "remove", the pinned digests and the
// console. system_setup() gives the real ones; tests hand in a temporary root and doubles.
#pragma once

#include <chrono>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/driver_presence.h"
#include "platform/elevation.h"
#include "platform/os_error.h"
#include "platform/service_setup.h"
#include "platform/spawned_process.h"

namespace brivane_sensors::install {

struct SetupSystem {
  std::filesystem::path install_folder;
  // Where a removal copy runs from; such a copy deletes itself when done.
  std::filesystem::path temporary_folder;
  std::function<std::expected<std::filesystem::path, brivane_platform::OsError>()> program_file;
  std::shared_ptr<brivane_platform::ServiceSetup> services;
  std::shared_ptr<brivane_platform::DriverPresence> driver;
  std::shared_ptr<brivane_platform::ProcessLauncher> launcher;
  std::shared_ptr<brivane_platform::Elevation> elevation;
  // The waits while a service stops.
  std::function<void(std::chrono::milliseconds)> sleep;
  std::function<std::chrono::steady_clock::time_point()> now;
  // SHA-256 of the shipped PawnIO installer and PresentMon, 64 lower-case hexadecimal digits.
  std::string pawnio_setup_sha256;
  std::string presentmon_sha256;
  std::FILE* out = stdout;
};

// The fixed install folder, systemd, the driver's markers, pkexec, the digests of this build.
SetupSystem system_setup();

}  // namespace brivane_sensors::install

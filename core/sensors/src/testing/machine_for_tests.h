// What the hardware readers' tests share: a simulated machine with the shipped modules in a
// folder, and byte helpers.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "core/sensors/src/pawnio/hardware.h"
#include "platform/testing/simulated_machine.h"
#include "platform/testing/temp_dir.h"

namespace brivane_sensors::testing {

struct MachineForTests {
  brivane_platform::testing::SimulatedMachine machine;
  brivane_platform::testing::TempDir dir;
  std::filesystem::path modules = dir / "modules";
  Hardware hardware = machine.access();

  MachineForTests() { brivane_platform::testing::write_shipped_modules(modules); }
};

inline brivane_platform::OsError os_error_with(int code, std::string text) {
  return brivane_platform::OsError{code, std::move(text)};
}

}  // namespace brivane_sensors::testing

namespace brivane_sensors::pawnio {

inline void PrintTo(const HardwareError& error, std::ostream* out) {
  static constexpr const char* kKinds[] = {"OutOfReach", "Busy", "ReadFailed"};
  *out << kKinds[static_cast<int>(error.kind)] << " \"" << error.message << "\"";
}

}  // namespace brivane_sensors::pawnio

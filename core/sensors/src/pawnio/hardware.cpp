/*
 * Holds the one Hardware of the process behind a mutex, created on the first question unless
 * use_hardware set it earlier.
 */
#include "core/sensors/src/pawnio/hardware.h"

#include <mutex>
#include <optional>

namespace brivane_sensors {
namespace {

struct Current {
  std::mutex mutex;
  std::optional<Hardware> hardware;
};

Current& current() {
  // Built on first use, and the language makes that initialisation happen once even with several
  // threads.
  static Current instance;
  return instance;
}

}  // namespace

const Hardware& current_hardware() {
  auto& state = current();
  std::lock_guard lock(state.mutex);
  if (!state.hardware) state.hardware = brivane_platform::system_hardware_access();
  // The reference outlives the lock, and use_hardware assigns to this same object, hence its rule
  // to run before any reader.
  return *state.hardware;
}

void use_hardware(Hardware hardware) {
  auto& state = current();
  std::lock_guard lock(state.mutex);
  state.hardware = std::move(hardware);
}

}  // namespace brivane_sensors

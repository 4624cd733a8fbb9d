// The named global mutexes through which the helper takes turns on a bus with other
// hardware-monitoring programs. A hold lasts one group of register accesses and is never
// nested.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "core/sensors/src/pawnio/hardware_error.h"
#include "platform/global_mutex.h"

namespace brivane_sensors::pawnio {

// The names other monitoring programs use for the same buses.
inline constexpr std::string_view kIsaBusMutex = "Global\\Access_ISABUS.HTP.Method";
inline constexpr std::string_view kPciMutex = "Global\\Access_PCI";

// Every hold waits this long at most.
inline constexpr std::chrono::milliseconds kMutexWait{100};

struct GlobalMutex {
  std::string_view name;
  std::unique_ptr<brivane_platform::NamedMutex> mutex;
};

// The mutex, or "{name} cannot be opened: {error}".
std::expected<GlobalMutex, std::string> create_global_mutex(brivane_platform::GlobalMutexes& mutexes,
                                                            std::string_view name);

// Runs `access` (which gives a std::expected<T, HardwareError>) while holding the mutex and
// releases it whatever the access gives. A wait that runs out gives Busy "another hardware
// monitor holds {name}", one that fails ReadFailed "{name} cannot be waited on: {error}"; the
// access does not run then.
template <typename Access>
auto with_global_mutex(GlobalMutex& mutex, std::chrono::milliseconds wait, Access&& access)
    -> std::invoke_result_t<Access&> {
  using Result = std::invoke_result_t<Access&>;
  auto outcome = mutex.mutex->wait(wait);
  switch (outcome.outcome) {
    case brivane_platform::MutexWaitOutcome::Acquired:
    case brivane_platform::MutexWaitOutcome::Abandoned: {
      // Released on every way out, an exception included.
      struct Release {
        brivane_platform::NamedMutex& mutex;
        ~Release() { mutex.release(); }
      } release{*mutex.mutex};
      return access();
    }
    case brivane_platform::MutexWaitOutcome::Failed:
      return Result(std::unexpect,
                    HardwareError{HardwareErrorKind::ReadFailed,
                                  fmt::format("{} cannot be waited on: {}", mutex.name, outcome.error.text)});
    case brivane_platform::MutexWaitOutcome::TimedOut: break;
  }
  return Result(std::unexpect,
                HardwareError{HardwareErrorKind::Busy, fmt::format("another hardware monitor holds {}", mutex.name)});
}

}  // namespace brivane_sensors::pawnio

// Runs a register access on one chosen core: the calling thread moves onto the core and back
// to where it could run before, so no other work on that thread sees the pinned affinity.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/log-file/src/log.h"
#include "platform/processor_cores.h"

namespace brivane_sensors::registers {

// `access` runs on the core when the thread got there; a failed move gives "the thread
// cannot move to a core: {error}". A failed move back is only logged, Warn "Sensors: the
// thread cannot move back: {error}" under `target`.
template <typename Access>
auto on_core(brivane_platform::ThreadAffinity& affinity, brivane_platform::GroupAffinity core, std::string_view target,
             Access&& access) -> std::expected<std::invoke_result_t<Access&>, std::string> {
  auto saved = affinity.move_to(core);
  if (!saved) return std::unexpected("the thread cannot move to a core: " + saved.error().text);
  auto result = access();
  if (auto back = affinity.restore(*saved); !back) {
    brivane_log::warn(target, "Sensors: the thread cannot move back: {}", back.error().text);
  }
  return result;
}

}  // namespace brivane_sensors::registers

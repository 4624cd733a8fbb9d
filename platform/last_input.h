// When this session last had keyboard or mouse input (GetLastInputInfo).
#pragma once

#include <cstdint>
#include <expected>
#include <memory>

#include "platform/os_error.h"

namespace brivane_platform {

class LastInput {
 public:
  virtual ~LastInput() = default;
  // The 32-bit tick count (see tick_count.h) at the last input.
  virtual std::expected<std::uint32_t, OsError> last_input_tick() = 0;
};

std::shared_ptr<LastInput> system_last_input();

}  // namespace brivane_platform

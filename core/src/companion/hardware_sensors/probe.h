// One look at the sensors helper: what is installed, whether the helper answers the
// temperature question, and whether it is current.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>

#include "core/src/companion/hardware_sensors/hardware_sensors_status.h"
#include "core/src/companion/hardware_sensors/hardware_sensors_system.h"

namespace brivane_core::companion {

inline constexpr std::string_view kHardwareSensorsTarget = "brivane_core::companion::hardware_sensors";

// The state the helper's installation and answers show, or none when that cannot be told.
// `page_id` names the page in the log lines. `system` must outlive the operation.
boost::asio::awaitable<std::optional<HardwareSensorsState>> probe_hardware_sensors(std::uint64_t page_id,
                                                                                   const HardwareSensorsSystem& system);

}  // namespace brivane_core::companion

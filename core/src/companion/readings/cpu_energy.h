// The processor's running energy total of one companion session, from the helper's raw
// package counter, which wraps at 2^32.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>

#include "core/src/companion/readings/helper_reply.h"
#include "core/src/sensors/sensors_client.h"

namespace brivane_core::companion::readings {

struct EnergyTotal {
  std::optional<std::uint32_t> previous_count;  // the counter of the last energy answer
  double joules = 0;                            // counted since the first answer
};

// Adds one energy answer to the total and gives the total in joules. The first answer
// adds nothing.
double add_energy(EnergyTotal& total, const sensors::Energy& energy);

// Asks "cpu.energy" within the question limit; a reply without a value is given unchanged
// and leaves the total as it was. `total` and `client` must outlive the operation.
boost::asio::awaitable<HelperReply<double>> read_cpu_energy(const sensors::SensorsClient& client, EnergyTotal& total);

}  // namespace brivane_core::companion::readings

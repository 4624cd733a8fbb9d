// The network's byte counters, summed over this computer's hardware interfaces. The session
// set-up probes once with network_readable; the sampler turns two read_net_bytes samples
// into a NetRate.
#pragma once

#include <cstdint>

#include "core/src/companion/readings/reading_result.h"
#include "platform/interface_table.h"

namespace brivane_core::companion::readings {

// Bytes since each interface began counting, summed with 64-bit wrap-around.
struct NetCounters {
  std::uint64_t sent = 0;
  std::uint64_t received = 0;
  friend bool operator==(const NetCounters&, const NetCounters&) = default;
};

// Fails when the table cannot be had or lists no hardware interface.
ReadingResult<void> network_readable(brivane_platform::InterfaceTable& table);

ReadingResult<NetCounters> read_net_bytes(brivane_platform::InterfaceTable& table);

}  // namespace brivane_core::companion::readings

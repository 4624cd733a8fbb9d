// Byte rates from two samples of counters that count up since some start: the disks' bytes
// read and written, the network's bytes sent and received.
#pragma once

#include <cstdint>
#include <optional>

#include "core/src/companion/readings/network.h"
#include "core/src/companion/readings/performance_counters.h"
#include "core/src/companion/readings/records.h"
#include "core/src/runtime/clock.h"

namespace brivane_core::companion::readings {

// One sample of two counters and the monotonic instant it was taken.
struct RateSample {
  runtime::Clock::Instant at;
  std::uint64_t first = 0;
  std::uint64_t second = 0;
  friend bool operator==(const RateSample&, const RateSample&) = default;
};

// Both counters' rates in bytes per second since the previous sample, which becomes
// (`now`, the new counters) whatever the outcome. None without a previous sample or when no
// time passed since it. A counter that went back counts 0; a rate is rounded half away from
// zero and saturates at the largest 64-bit value.
struct Rates {
  std::uint64_t first = 0;
  std::uint64_t second = 0;
  friend bool operator==(const Rates&, const Rates&) = default;
};
std::optional<Rates> rates_since(std::optional<RateSample>& previous, runtime::Clock::Instant now, std::uint64_t first,
                                 std::uint64_t second);

// The rate rule at the clock's now: bytes sent then received give up then down.
std::optional<NetRate> net_rates(std::optional<RateSample>& previous, const runtime::Clock& clock,
                                 const NetCounters& counters);
// Bytes read then written give read then write.
std::optional<DiskIo> disk_io_rates(std::optional<RateSample>& previous, const runtime::Clock& clock,
                                    const DiskCounters& counters);

}  // namespace brivane_core::companion::readings

// The sampling of the kinds that measure between two samples (the counter kinds, the rate
// kinds and the processor's power), for ReadingSources::sample. Each takes whether the
// sampling falls within the reuse window of the kind's previous one; the values come out
// rounded.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <string_view>
#include <vector>

#include "core/src/companion/readings/reading_result.h"
#include "core/src/companion/readings/reading_sources.h"
#include "core/src/companion/readings/records.h"

namespace brivane_core::companion::readings::steps {

inline constexpr std::string_view kNoCpuLoad = "the processor's load cannot be read here";
inline constexpr std::string_view kNoCpuClock = "the processor's clock cannot be read here";
inline constexpr std::string_view kNoGpus = "this computer has no graphics processor read here";
inline constexpr std::string_view kNoDiskIo = "the disks' activity cannot be read here";
inline constexpr std::string_view kNoNetRate = "the network's rate cannot be read here";
inline constexpr std::string_view kNoSecondSample = "no second sample to measure against";
inline constexpr std::string_view kNoTimeForPower = "no time passed between two readings of the energy";

boost::asio::awaitable<ReadingResult<CpuLoad>> cpu_load(ReadingSources& sources, bool reuse);
boost::asio::awaitable<ReadingResult<CpuClock>> cpu_clock(ReadingSources& sources, bool reuse);
boost::asio::awaitable<ReadingResult<std::vector<Gpu>>> gpus(ReadingSources& sources, bool reuse);
boost::asio::awaitable<ReadingResult<DiskIo>> disk_io(ReadingSources& sources, bool reuse);
boost::asio::awaitable<ReadingResult<NetRate>> net_rate(ReadingSources& sources, bool reuse);
boost::asio::awaitable<ReadingResult<CpuPower>> cpu_power(ReadingSources& sources, bool reuse);

}  // namespace brivane_core::companion::readings::steps

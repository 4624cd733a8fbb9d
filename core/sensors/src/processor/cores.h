// The physical cores a reading is taken on: for each core the lowest logical processor of
// its first processor group, in the order the system lists the cores.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <vector>

#include "platform/processor_cores.h"

namespace brivane_sensors::processor {

using brivane_platform::GroupAffinity;

// Walks the processor-core records: stops at a record whose size is 0 or more than what
// remains, skips one shorter than 42 bytes or whose first group mask is 0, and keeps the
// first group affinity of each other one, with only its lowest bit.
std::vector<GroupAffinity> walk_core_records(std::span<const std::uint8_t> records);

// The cores, or "the processor's cores cannot be listed: {error}".
std::expected<std::vector<GroupAffinity>, std::string> list_cores(brivane_platform::ProcessorTopology& topology);

}  // namespace brivane_sensors::processor

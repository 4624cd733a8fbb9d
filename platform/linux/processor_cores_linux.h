// The processor cores as the Linux backend finds them below `roots.sys`, for tests.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/linux/linux_roots.h"
#include "platform/processor_cores.h"

namespace brivane_platform::linux_backend {

// "0-3,8,10-11" as the kernel writes processor lists, ascending and without repeats; none
// when the text is no such list.
std::optional<std::vector<unsigned>> parse_cpu_list(std::string_view text);

// Each online processor's thread siblings make one core, in the order of each core's lowest
// processor.
std::shared_ptr<ProcessorTopology> sysfs_processor_topology(LinuxRoots roots);

}  // namespace brivane_platform::linux_backend

// The Linux backends of the small system sources, with the kernel's roots as parameters so
// that tests can point them at fixture trees.
//
//   memory status      /proc/meminfo: MemTotal, MemAvailable; the commit limit is memory plus swap
//   interface table    /sys/class/net/*/statistics; hardware = the interface has a device link
//   power status       /sys/class/power_supply: system batteries and the mains line
//   drives             /proc/self/mountinfo, the block devices in /sys/dev/block, statvfs
#pragma once

#include <memory>

#include "platform/drives.h"
#include "platform/interface_table.h"
#include "platform/linux/linux_roots.h"
#include "platform/memory_status.h"
#include "platform/power_status.h"

namespace brivane_platform::linux_backend {

std::shared_ptr<MemoryStatusSource> make_linux_memory_status(LinuxRoots roots);
std::shared_ptr<InterfaceTable> make_linux_interface_table(LinuxRoots roots);
std::shared_ptr<PowerStatusSource> make_linux_power_status(LinuxRoots roots);
std::shared_ptr<Drives> make_linux_drives(LinuxRoots roots);

}  // namespace brivane_platform::linux_backend

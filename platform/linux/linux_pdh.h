// The performance counters on Linux: the same English counter paths answered from the
// kernel's files, with PDH-shaped statuses.
//
//   \Processor Information(*)\% Processor Utility      /proc/stat, per logical processor
//   \Processor Information(*)\Processor Frequency      cpufreq's base (or maximum) frequency,
//                                                      else the MHz of /proc/cpuinfo (for the
//                                                      processors of .../cpu/online)
//   \Processor Information(*)\% Processor Performance  the current frequency against it
//   \PhysicalDisk(_Total)\Disk Read Bytes/sec          /sys/block/*/stat over the physical disks
//   \PhysicalDisk(_Total)\Disk Write Bytes/sec           (those with a device)
//   \Paging File(_Total)\% Usage                       swap in use, /proc/swaps; 0 without swap
//   \GPU Engine(*)\Utilization Percentage              DRM clients' fdinfo, or the driver's busy
//   \GPU Adapter Memory(*)\Dedicated Usage               percentage; VRAM in use (gpu_counters.h)
//
// Logical processor N is the instance "N/64,N%64", as processor groups of 64 number them;
// each group has its "g,_Total" and the computer its "_Total".
#pragma once

#include <memory>

#include "platform/linux/gpu_counters.h"
#include "platform/linux/linux_roots.h"
#include "platform/pdh.h"

namespace brivane_platform::linux_backend {

std::shared_ptr<PdhLibrary> make_linux_pdh(LinuxRoots roots, GpuCounterOptions gpu = {});

}  // namespace brivane_platform::linux_backend

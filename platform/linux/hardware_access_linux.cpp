/*
 * Gathers the system's own implementations into one HardwareAccess, so a caller gets the whole set
 * from a single call.
 */
#include "platform/hardware_access.h"

namespace brivane_platform {

HardwareAccess system_hardware_access() {
  return HardwareAccess{
      .device = system_pawnio_device(),
      .cpuid = system_cpuid(),
      .topology = system_processor_topology(),
      .affinity = system_thread_affinity(),
      .mutexes = system_global_mutexes(),
      .board_strings = system_board_strings(),
      .clock = system_blocking_clock(),
  };
}

}  // namespace brivane_platform

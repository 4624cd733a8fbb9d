// Everything the sensors helper's hardware readers reach, in one place, so that a test (or a
// test build of the helper) can put a simulated machine in the real one's stead.
#pragma once

#include <memory>

#include "platform/blocking_clock.h"
#include "platform/board_strings.h"
#include "platform/cpuid.h"
#include "platform/global_mutex.h"
#include "platform/pawnio_device.h"
#include "platform/processor_cores.h"

namespace brivane_platform {

struct HardwareAccess {
  std::shared_ptr<PawnIoDevice> device;
  std::shared_ptr<Cpuid> cpuid;
  std::shared_ptr<ProcessorTopology> topology;
  std::shared_ptr<ThreadAffinity> affinity;
  std::shared_ptr<GlobalMutexes> mutexes;
  std::shared_ptr<BoardStrings> board_strings;
  std::shared_ptr<BlockingClock> clock;
};

// This computer's.
HardwareAccess system_hardware_access();

}  // namespace brivane_platform

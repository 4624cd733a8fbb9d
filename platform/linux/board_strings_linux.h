// The board's firmware strings from the DMI attributes below `roots.sys`, for tests.
#pragma once

#include <memory>

#include "platform/board_strings.h"
#include "platform/linux/linux_roots.h"

namespace brivane_platform::linux_backend {

std::shared_ptr<BoardStrings> dmi_board_strings(LinuxRoots roots);

}  // namespace brivane_platform::linux_backend

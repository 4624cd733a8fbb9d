/*
 * Returns the calling process's id as an unsigned number.
 */
#include "platform/process_id.h"

#include <unistd.h>

namespace brivane_platform {

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

}  // namespace brivane_platform

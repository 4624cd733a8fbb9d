// Naming the calling thread, so that the runtime's threads are recognisable in a
// debugger, in `top -H` and in crash reports.
#pragma once

#include <string>
#include <string_view>

namespace brivane_platform {

// Names the calling thread. Names longer than the system allows (15 bytes on Linux) are cut.
void set_current_thread_name(std::string_view name);

// The calling thread's name, or an empty text when it cannot be read.
std::string current_thread_name();

}  // namespace brivane_platform

// The system's text for an errno value, as messages quote it after a colon.
#pragma once

#include <string>
#include <string_view>

namespace brivane_platform::linux_backend {

// "No such file or directory (os error 2)".
std::string errno_text(int code);

// The same form for a message the system gave otherwise (a D-Bus error's).
std::string errno_text(int code, std::string_view message);

}  // namespace brivane_platform::linux_backend

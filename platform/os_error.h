// The operating system's description of a failure, in the form the system's error texts
// carry: the system's message and its number, "Permission denied (os error 13)".
#pragma once

#include <string>
#include <system_error>

namespace brivane_platform {

std::string os_error_text(int code);
std::string os_error_text(const std::error_code& error);

}  // namespace brivane_platform

// The X server's idle time (the XScreenSaver extension), with libX11 and libXss loaded at run
// time, so that the program starts and reads logind where neither is installed or no display
// answers. Internal to the Linux backends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace brivane_platform::linux_backend {

// Milliseconds since the display's last input, or none when the libraries, the display or
// its extension are not there.
std::optional<std::uint64_t> x_idle_ms(const std::string& display);

}  // namespace brivane_platform::linux_backend

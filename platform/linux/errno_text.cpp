#include "platform/linux/errno_text.h"

#include <fmt/format.h>

#include <cstring>

namespace brivane_platform::linux_backend {

std::string errno_text(int code) {
  char buffer[256];
  // The GNU strerror_r returns the text, which may or may not be in the buffer.
  return errno_text(code, strerror_r(code, buffer, sizeof buffer));
}

std::string errno_text(int code, std::string_view message) { return fmt::format("{} (os error {})", message, code); }

}  // namespace brivane_platform::linux_backend

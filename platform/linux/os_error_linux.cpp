#include <fmt/format.h>

#include <cstring>

#include "platform/os_error.h"

namespace brivane_platform {

OsError os_error(int code) {
  char buffer[256];
  // The GNU strerror_r returns the text, which may or may not be in the buffer.
  const char* message = strerror_r(code, buffer, sizeof buffer);
  return os_error(code, message);
}

OsError os_error(int code, std::string_view message) {
  return OsError{code, fmt::format("{} (os error {})", message, code)};
}

}  // namespace brivane_platform

#include "platform/os_error.h"

#include <fmt/format.h>

namespace brivane_platform {

std::string os_error_text(int code) {
  return fmt::format("{} (os error {})", std::system_category().message(code), code);
}

std::string os_error_text(const std::error_code& error) { return os_error_text(error.value()); }

}  // namespace brivane_platform

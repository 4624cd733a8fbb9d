/*
 * Formats a system error number as the system category's message followed by the number in
 * brackets; the error_code overload passes on only the number, so the wording always comes from
 * that category.
 */
#include "platform/os_error.h"

#include <fmt/format.h>

namespace brivane_platform {

std::string os_error_text(int code) {
  return fmt::format("{} (os error {})", std::system_category().message(code), code);
}

std::string os_error_text(const std::error_code& error) { return os_error_text(error.value()); }

OsError os_error(int code) { return OsError{code, os_error_text(code)}; }

OsError os_error(int code, std::string_view message) {
  return OsError{code, fmt::format("{} (os error {})", message, code)};
}

}  // namespace brivane_platform

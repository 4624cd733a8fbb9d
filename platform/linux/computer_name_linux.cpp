#include "platform/computer_name.h"

#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "platform/utf16.h"

namespace brivane_platform {

namespace {

// A text that reads back the same through UTF-16 has no byte that is not well formed.
bool is_well_formed(std::string_view text) {
  return text.find('\0') == std::string_view::npos && utf8_from_utf16(utf16_from_utf8(text)) == text;
}

}  // namespace

std::optional<std::string> computer_name() {
  if (const char* value = std::getenv("COMPUTERNAME"); value != nullptr && is_well_formed(value)) {
    return std::string(value);
  }
  char host[HOST_NAME_MAX + 1] = {};
  if (gethostname(host, sizeof host - 1) == 0 && host[0] != '\0' && is_well_formed(host)) return std::string(host);
  return std::nullopt;
}

}  // namespace brivane_platform

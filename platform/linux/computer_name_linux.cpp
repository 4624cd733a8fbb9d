#include "platform/computer_name.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace brivane_platform {

std::optional<std::string> computer_name() {
  if (const char* set = std::getenv("COMPUTERNAME")) return std::string(set);
  char host[HOST_NAME_MAX + 1] = {};
  if (gethostname(host, sizeof host) != 0) return std::nullopt;
  host[HOST_NAME_MAX] = '\0';
  return std::string(host);
}

}  // namespace brivane_platform

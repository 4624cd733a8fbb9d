// The file of the running program, which the link scheme, the login entry and the sensors
// helper's path are made from.
#pragma once

#include <expected>
#include <filesystem>

#include "platform/os_error.h"

namespace brivane_platform {

// The absolute path of this process's program file, links resolved.
std::expected<std::filesystem::path, OsError> own_executable();

}  // namespace brivane_platform

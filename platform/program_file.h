// The running program's own file, from which a program finds the files shipped beside it.
#pragma once

#include <expected>
#include <filesystem>

#include "platform/os_error.h"

namespace brivane_platform {

// The absolute path of this process's program file (on Linux /proc/self/exe).
std::expected<std::filesystem::path, OsError> own_program_file();

}  // namespace brivane_platform

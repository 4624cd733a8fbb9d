// The SHA-256 of a whole file, as 64 lower-case hexadecimal characters.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "platform/os_error.h"

namespace brivane_platform {

std::expected<std::string, OsError> file_sha256(const std::filesystem::path& path);

}  // namespace brivane_platform

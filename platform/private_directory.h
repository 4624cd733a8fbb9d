// Folders that only their owner may enter: the state folder and the key folder hold what
// other users of the computer must not read.
#pragma once

#include <filesystem>
#include <system_error>

namespace brivane_platform {

// Creates `path` and every missing parent folder, each with mode 0700 from the start (so
// there is no moment in which another user could open it). Folders that exist already keep
// their mode; a path that exists but is not a folder fails with "File exists". An empty
// path succeeds and creates nothing. The error is the operating system's.
std::error_code create_private_directories(const std::filesystem::path& path);

}  // namespace brivane_platform

// Folders and files that only their owner may open: the state folder and the key folder hold
// what other users of the computer must not read, and so do the files inside them.
#pragma once

#include <filesystem>
#include <system_error>

namespace brivane_platform {

// Creates `path` and every missing parent folder, each with mode 0700 from the start (so
// there is no moment in which another user could open it). Parents that exist already keep
// their mode. `path` itself, when it exists already, must belong to the current user (else
// "Operation not permitted") and is tightened to 0700. A path that exists but is not a
// folder fails with "File exists". An empty path succeeds and creates nothing. The error is
// the operating system's.
std::error_code create_private_directories(const std::filesystem::path& path);

// Creates the file at `path` empty with mode 0600 whatever the umask says, unless something
// exists there already (which is left as it is). A link at `path` is not followed.
std::error_code create_private_file(const std::filesystem::path& path);

}  // namespace brivane_platform

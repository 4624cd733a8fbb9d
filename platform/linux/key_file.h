// The key file: the user's key as 32 raw bytes in a file of mode 0600.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/linux/user_key.h"

namespace brivane_platform::linux_backend {

// The key in `path`; none when there is no such file. A link, a file that is not regular or
// whose size is not the key's fails.
std::expected<std::optional<UserKey>, std::string> read_key_file(const std::filesystem::path& path);

// The key in `path`, or a new random key written to a file created there exclusively
// (O_EXCL, mode 0600): of two processes racing, one creates it and the other reads it.
std::expected<UserKey, std::string> load_or_create_key_file(const std::filesystem::path& path);

}  // namespace brivane_platform::linux_backend

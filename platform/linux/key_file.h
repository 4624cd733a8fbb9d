// The user's 256-bit data-protection key as bytes, and the key file that holds it as 32 raw bytes
// in a file of mode 0600.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace brivane_platform::linux_backend {

inline constexpr std::size_t kUserKeySize = 32;
using UserKey = std::array<unsigned char, kUserKeySize>;

// A new key from the system's random source.
std::expected<UserKey, std::string> random_user_key();

// The key in `path`; none when there is no such file. A link, a file that is not regular or
// whose size is not the key's fails.
std::expected<std::optional<UserKey>, std::string> read_key_file(const std::filesystem::path& path);

// The key in `path`, or a new random key written to a file created there exclusively
// (O_EXCL, mode 0600): of two processes racing, one creates it and the other reads it.
std::expected<UserKey, std::string> load_or_create_key_file(const std::filesystem::path& path);

}  // namespace brivane_platform::linux_backend

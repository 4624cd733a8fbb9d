// Bounded reads of the kernel's text files (/proc, /sys) for the Linux backends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivane_platform::linux_backend {

// Large tables (/proc/stat, /proc/cpuinfo, mountinfo) stay far below this even on big
// machines; sysfs attributes are a page at most.
inline constexpr std::size_t kTableLimit = 8 << 20;
inline constexpr std::size_t kAttributeLimit = 4096;

// The whole file, or its errno; EFBIG when it is longer than `limit`.
std::expected<std::string, int> read_kernel_file(const std::filesystem::path& path, std::size_t limit = kTableLimit);

// A sysfs attribute without its trailing white space, or none when it cannot be read.
std::optional<std::string> read_attribute(const std::filesystem::path& path);
// An attribute that holds one unsigned decimal number.
std::optional<std::uint64_t> read_u64_attribute(const std::filesystem::path& path);
std::optional<std::int64_t> read_i64_attribute(const std::filesystem::path& path);

// The text split at line feeds (no empty last line), and a line split at runs of blanks.
std::vector<std::string_view> lines_of(std::string_view text);
std::vector<std::string_view> fields_of(std::string_view line);

std::optional<std::uint64_t> parse_u64(std::string_view text);

// A value of /proc/meminfo's text ("MemTotal:  24680704 kB") in bytes.
std::optional<std::uint64_t> meminfo_value(std::string_view text, std::string_view key);

}  // namespace brivane_platform::linux_backend

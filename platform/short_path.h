// The short form of a file's path, which command lines use where the long form would need
// quoting. Windows gives its 8.3 names; Linux has no such form, so the path is its own
// short form.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace brivane_platform {

// The short form of `path`, or the system's text of why it is not given.
std::expected<std::filesystem::path, std::string> short_path_name(const std::filesystem::path& path);

}  // namespace brivane_platform

#include "platform/short_path.h"

namespace brivane_platform {

// Linux has no short names, so the path returns unchanged.
std::expected<std::filesystem::path, std::string> short_path_name(const std::filesystem::path& path) { return path; }

}  // namespace brivane_platform

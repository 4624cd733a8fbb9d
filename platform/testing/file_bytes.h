// Every byte of a file, for tests that look at what lies on disk.
#pragma once

#include <filesystem>
#include <string>

namespace brivane_platform::testing {

// The file's bytes; empty when it cannot be read.
std::string file_bytes(const std::filesystem::path& path);

}  // namespace brivane_platform::testing

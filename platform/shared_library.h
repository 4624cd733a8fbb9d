// Libraries loaded at run time from fixed folders only, never from wherever the loader's
// search would find a file of that name (the working folder, LD_LIBRARY_PATH), so that no
// other file can stand in for a system library.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brivane_platform {

// A loaded library; dropping it releases the library.
class SharedLibrary {
 public:
  virtual ~SharedLibrary() = default;
  // The address of an export, or the loader's text for why it is not there.
  virtual std::expected<void*, std::string> symbol(const char* name) = 0;
};

// The system's library folders, in the order they are searched.
std::vector<std::filesystem::path> system_library_folders();

// Loads `file` (a bare file name) from the first of `folders` that holds it; folders that
// are not absolute are passed over. The error is the loader's text, or a sentence saying
// that no folder holds the file.
std::expected<std::unique_ptr<SharedLibrary>, std::string> load_library_from(
    std::string_view file, std::span<const std::filesystem::path> folders);

// Whether the library at `path` is loaded in this process now.
bool library_is_loaded(const std::filesystem::path& path);

}  // namespace brivane_platform

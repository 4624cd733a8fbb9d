// Small file helpers for tests that work on real files: write a text (file_bytes.h reads it
// back) and set a file's modification time explicitly (tests never wait for the clock to move).
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace brivane_platform::testing {

// Writes `text` to `path` (creating folders on the way), replacing what was there.
void write_text_file(const std::filesystem::path& path, std::string_view text);
// Appends `text` to the file at `path`.
void append_text_file(const std::filesystem::path& path, std::string_view text);

// Sets the file's modification time to `seconds` after a fixed instant, so that
// tests order files by plain numbers.
void set_modified(const std::filesystem::path& path, std::int64_t seconds);

}  // namespace brivane_platform::testing

/*
 * Both writers share one helper and differ only in the open mode they pass to it, while
 * modification times are set as offsets from one fixed base.
 */
#include "platform/testing/text_files.h"

#include <fstream>

#include "platform/check.h"

namespace brivane_platform::testing {
namespace {

void write_mode(const std::filesystem::path& path, std::string_view text, std::ios::openmode mode) {
  // A bare name such as "a.txt" has no parent path, so there is no folder to create.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | mode);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // A failed open leaves the stream in a failed state and the write does not clear it, so this one
  // check covers both steps.
  BRIVANE_CHECK(out.good(), "a test cannot write its file");
}

}  // namespace

void write_text_file(const std::filesystem::path& path, std::string_view text) {
  write_mode(path, text, std::ios::trunc);
}

void append_text_file(const std::filesystem::path& path, std::string_view text) {
  write_mode(path, text, std::ios::app);
}

void set_modified(const std::filesystem::path& path, std::int64_t seconds) {
  // 14 November 2023, so that the times stay plausible for anything that reads them.
  const std::chrono::sys_seconds base{std::chrono::seconds(1'700'000'000)};
  // File times use file_clock, whose epoch may differ from the system clock's, hence the
  // conversion.
  std::filesystem::last_write_time(path, std::chrono::file_clock::from_sys(base + std::chrono::seconds(seconds)));
}

}  // namespace brivane_platform::testing

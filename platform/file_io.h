// Plain file reads and writes that report the system's error, for code that must quote why
// a file could not be read or written (os_error.h gives the error's text).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/unique_fd.h"

namespace brivane_platform {

// True when the error means that the file or a folder on its path does not exist.
bool is_not_found(const std::error_code& error);

// The whole content of the file at `path`. A file longer than `max_bytes` is refused with
// std::errc::file_too_large, and no more than `max_bytes` + 1 bytes are ever read.
std::expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& path, std::size_t max_bytes);

// Creates the file at `path` (truncating one that exists) and writes `data` to it. With
// `permissions`, the file ends with exactly those permission bits (the umask does not apply);
// without, a new file gets the usual 0666 less the umask.
std::error_code write_whole_file(const std::filesystem::path& path, std::string_view data,
                                 std::optional<std::filesystem::perms> permissions);

// True when InputFile::open refused the path because it names no regular file.
bool is_not_regular_file(const std::error_code& error);

// A file opened for reading from any offset, for following a log that another program appends to.
class InputFile {
 public:
  // Opens a regular file only: the open never waits (a FIFO without a writer would block it
  // for good), and what it opened is looked at before anything is read, so that a FIFO, a
  // device (a link to /dev/zero reads without end) or a folder is refused with an error for
  // which is_not_regular_file holds.
  static std::expected<InputFile, std::error_code> open(const std::filesystem::path& path);

  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // The file's length in bytes now.
  std::expected<std::uint64_t, std::error_code> size() const;
  // Moves the read position to `offset` bytes from the start.
  std::error_code seek(std::uint64_t offset);
  // Reads up to `buffer.size()` bytes at the read position; 0 at the end of the file. An
  // interrupted read is tried again.
  std::expected<std::size_t, std::error_code> read(std::span<char> buffer);

 private:
  explicit InputFile(int descriptor) : descriptor_(descriptor) {}
  void close();

  UniqueFd descriptor_;
};

}  // namespace brivane_platform

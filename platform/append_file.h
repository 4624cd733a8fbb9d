// A file opened for appending, as the log-file writer needs it: every write lands at the
// current end of the file even when another process appends too, and other processes may
// read, rename or delete the file while it is open.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/unique_fd.h"

namespace brivane_platform {

// Which file a handle or a path refers to; two equal identities are the same file.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

struct OpenFileStatus {
  std::uint64_t size = 0;
  FileIdentity identity;
};

class AppendFile {
 public:
  // Opens `path` for appending, creating it with mode 0600 (whatever the umask) when
  // missing; none when that fails. The handle is not inherited by child processes.
  static std::optional<AppendFile> open(const std::filesystem::path& path);

  AppendFile(AppendFile&& other) noexcept;
  AppendFile& operator=(AppendFile&& other) noexcept;
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;
  ~AppendFile();

  // The size and identity of the open file; none when the query fails.
  std::optional<OpenFileStatus> status() const;

  // Writes all of `data` at the end of the file. An interrupted write is tried again; a write
  // that accepts no bytes or fails otherwise ends the attempt. True when every byte went out.
  bool write(std::string_view data);

 private:
  explicit AppendFile(int descriptor) : descriptor_(descriptor) {}
  void close();

  UniqueFd descriptor_;
};

// The identity of the file at `path` (links followed); none when it is missing or unreadable.
std::optional<FileIdentity> file_identity(const std::filesystem::path& path);

// Moves `from` to `to`, replacing a file at `to`. False when that fails.
bool rename_file(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace brivane_platform

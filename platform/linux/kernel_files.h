// Bounded reads of the kernel's text files (/proc, /sys) for the Linux backends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/unique_fd.h"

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

// The same one piece at a time, for the tables read at every sampling: the next line
// (without its line feed) or the next blank-separated field, taken off the front of `rest`.
// Empty when nothing is left; take_line gives an empty line too, so loop on `rest`.
std::string_view take_line(std::string_view& rest);
std::string_view take_field(std::string_view& rest);

// A kernel file kept open between readings. /proc tables and sysfs attributes give a fresh
// text on every read from offset 0, so a reading costs one pread instead of an open, a read
// and a close (a path walk and a file set-up each time).
//
// The file opens at the first read. A read that fails closes it and opens the path once
// more, as a fresh reader would (an attribute of a device that went away gives that open's
// error). A file outside procfs and sysfs (the fixture trees that tests point the backends
// at) is checked at every read for having been removed or replaced, and opened again then,
// so it behaves like a file opened for each reading. Not thread-safe: its owner serialises.
class KernelFile {
 public:
  explicit KernelFile(std::filesystem::path path, std::size_t limit = kTableLimit);
  KernelFile(KernelFile&& other) noexcept;
  KernelFile& operator=(KernelFile&& other) noexcept;
  KernelFile(const KernelFile&) = delete;
  KernelFile& operator=(const KernelFile&) = delete;
  ~KernelFile();

  // The whole text, or the errno (EFBIG when longer than the limit). The text stays valid
  // until the next read.
  std::expected<std::string_view, int> read();
  // The text without trailing white space, as read_attribute gives it; none on failure.
  std::optional<std::string_view> attribute();
  std::optional<std::uint64_t> u64_attribute();
  // An attribute that holds one signed decimal number.
  std::optional<std::int64_t> i64_attribute();

  const std::filesystem::path& path() const { return path_; }
  // The open descriptor (-1 before the first read or after a failure), for poll.
  int descriptor() const { return descriptor_.get(); }
  // Whether the open file is one of the kernel's (procfs or sysfs).
  bool kernel_backed() const { return where_ != Where::Other; }

 private:
  enum class Where : std::uint8_t { Proc, Sys, Other };
  int open_file();
  void close_file();
  bool still_the_path();
  std::expected<std::string_view, int> read_open();

  std::filesystem::path path_;
  std::size_t limit_;
  UniqueFd descriptor_;
  Where where_ = Where::Other;
  std::string buffer_;
};

// A kernel folder kept open between listings: a listing rewinds it and reads its entries
// again, which for a sysfs folder are the current ones, instead of opening it each time.
// A folder outside procfs and sysfs that was removed is opened again, as for KernelFile.
// Not thread-safe: its owner serialises.
class KernelDirectory {
 public:
  explicit KernelDirectory(std::filesystem::path path);
  KernelDirectory(KernelDirectory&& other) noexcept;
  KernelDirectory& operator=(KernelDirectory&& other) noexcept;
  KernelDirectory(const KernelDirectory&) = delete;
  KernelDirectory& operator=(const KernelDirectory&) = delete;
  ~KernelDirectory();

  // The names of the entries ("." and ".." left out) in the kernel's order, or the errno.
  // They stay valid until the next listing.
  std::expected<std::span<const std::string_view>, int> list();

  const std::filesystem::path& path() const { return path_; }

 private:
  void close_folder();
  std::expected<void, int> read_entries();

  std::filesystem::path path_;
  UniqueFd descriptor_;
  bool kernel_backed_ = false;
  std::vector<char> buffer_;
  std::vector<std::string_view> names_;
};

std::optional<std::uint64_t> parse_u64(std::string_view text);

// A value of /proc/meminfo's text ("MemTotal:  24680704 kB") in bytes.
std::optional<std::uint64_t> meminfo_value(std::string_view text, std::string_view key);
// Several of them in one pass over the text: values[i] is meminfo_value(text, keys[i]).
void meminfo_values(std::string_view text, std::span<const std::string_view> keys,
                    std::span<std::optional<std::uint64_t>> values);

}  // namespace brivane_platform::linux_backend

/*
 * Reads text files and folder listings, mainly from procfs and sysfs, and splits and parses the
 * text. The free readers open a file for one reading, while KernelFile and KernelDirectory keep a
 * descriptor and a buffer and hand out views into that buffer. Their readings check that the
 * descriptor still stands for the path, open it if none is held, fill the buffer from the start,
 * and close the descriptor on failure so that the next call opens afresh. Errors travel as errno
 * values until the attribute and number readers turn them into an empty optional.
 */
#include "platform/linux/kernel_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <utility>

#include "platform/check.h"
#include "platform/unique_fd.h"

namespace brivane_platform::linux_backend {

std::expected<std::string, int> read_kernel_file(const std::filesystem::path& path, std::size_t limit) {
  UniqueFd descriptor;
  do {
    descriptor.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  } while (!descriptor && errno == EINTR);
  if (!descriptor) return std::unexpected(errno);

  // Kernel files report no useful size: read until the end, within the limit.
  std::string text;
  char buffer[16384];
  while (true) {
    ssize_t got = ::read(descriptor.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(errno);
    if (got == 0) break;
    // Checked before appending, so the text never grows past the limit. A file of exactly `limit`
    // bytes passes, because the read after it returns 0.
    if (text.size() + static_cast<std::size_t>(got) > limit) return std::unexpected(EFBIG);
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

std::optional<std::string> read_attribute(const std::filesystem::path& path) {
  auto text = read_kernel_file(path, kAttributeLimit);
  if (!text) return std::nullopt;
  while (!text->empty() && (text->back() == '\n' || text->back() == ' ' || text->back() == '\t')) text->pop_back();
  return std::move(*text);
}

std::optional<std::uint64_t> read_u64_attribute(const std::filesystem::path& path) {
  auto text = read_attribute(path);
  if (!text) return std::nullopt;
  return parse_u64(*text);
}

std::optional<std::int64_t> read_i64_attribute(const std::filesystem::path& path) {
  auto text = read_attribute(path);
  if (!text) return std::nullopt;
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  // The number must fill the whole text: "-5" is accepted, while "12 kB" stops at the blank and
  // gives none.
  if (error != std::errc() || end != text->data() + text->size() || text->empty()) return std::nullopt;
  return value;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // "a\n\nb\n" gives "a", "" and "b": after the last line feed `start` equals the size, so no
  // empty line follows. Empty lines in between are kept.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    // Trailing blanks leave `i` equal to `start`, and this test keeps them from adding an empty
    // field.
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

std::string_view take_line(std::string_view& rest) {
  std::size_t end = rest.find('\n');
  std::string_view line = rest.substr(0, end);
  // Without a line feed the rest is used up. Adding 1 to npos would wrap to 0, remove nothing, and
  // leave a caller that loops on `rest` running forever.
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  return line;
}

std::string_view take_field(std::string_view& rest) {
  const char* at = rest.data();
  const char* const end = at + rest.size();
  while (at != end && (*at == ' ' || *at == '\t')) ++at;
  const char* const start = at;
  while (at != end && *at != ' ' && *at != '\t') ++at;
  // The blank that ended the field stays in `rest` and the next call skips it: "  42 kB" gives
  // "42" and leaves " kB".
  rest = std::string_view(at, static_cast<std::size_t>(end - at));
  return std::string_view(start, static_cast<std::size_t>(at - start));
}

namespace {

// open(2) again when a signal interrupted it; the descriptor or -errno.
int open_retrying(const std::filesystem::path& path, int flags) {
  int descriptor = -1;
  do {
    descriptor = ::open(path.c_str(), flags | O_CLOEXEC);
  } while (descriptor < 0 && errno == EINTR);
  return descriptor < 0 ? -errno : descriptor;
}

enum class Filesystem { Proc, Sys, Other };

Filesystem filesystem_of(int descriptor) {
  struct statfs where {};
  // An unknown filesystem counts as Other, the careful choice: its link count is then checked
  // before a held descriptor is used again.
  if (::fstatfs(descriptor, &where) != 0) return Filesystem::Other;
  if (where.f_type == PROC_SUPER_MAGIC) return Filesystem::Proc;
  if (where.f_type == SYSFS_MAGIC) return Filesystem::Sys;
  return Filesystem::Other;
}

// An ordinary file or folder that was removed or replaced since it was opened has no links
// left.
bool still_linked(int descriptor) {
  struct stat status {};
  return ::fstat(descriptor, &status) == 0 && status.st_nlink > 0;
}

}  // namespace

KernelFile::KernelFile(std::filesystem::path path, std::size_t limit) : path_(std::move(path)), limit_(limit) {}

KernelFile::KernelFile(KernelFile&& other) noexcept
    : path_(std::move(other.path_)),
      limit_(other.limit_),
      descriptor_(std::move(other.descriptor_)),
      where_(other.where_),
      buffer_(std::move(other.buffer_)) {}

KernelFile& KernelFile::operator=(KernelFile&& other) noexcept {
  if (this != &other) {
    close_file();
    path_ = std::move(other.path_);
    limit_ = other.limit_;
    descriptor_ = std::move(other.descriptor_);
    where_ = other.where_;
    buffer_ = std::move(other.buffer_);
  }
  return *this;
}

KernelFile::~KernelFile() { close_file(); }

int KernelFile::open_file() {
  const int descriptor = open_retrying(path_, O_RDONLY);
  // Turns open_retrying's negative result back into a positive errno; 0 is left to mean success.
  if (descriptor < 0) return -descriptor;
  // The kind is found anew at each open, since the path may lead to another filesystem than
  // before. It decides both the link check and when read_open may stop.
  switch (filesystem_of(descriptor)) {
    case Filesystem::Proc: where_ = Where::Proc; break;
    case Filesystem::Sys: where_ = Where::Sys; break;
    case Filesystem::Other: where_ = Where::Other; break;
  }
  descriptor_.reset(descriptor);
  return 0;
}

void KernelFile::close_file() { descriptor_.reset(); }

// Needs an open descriptor, because `where_` keeps its last value after a close. Files of the
// kernel skip the fstat, which saves a system call per reading.
bool KernelFile::still_the_path() { return kernel_backed() || still_linked(descriptor_.get()); }

// Fills the buffer from offset 0 with pread, which leaves the descriptor's own position alone, so
// no rewind is needed. The buffer keeps its size between readings and may hold old bytes after
// `filled`; the returned view must therefore end there.
std::expected<std::string_view, int> KernelFile::read_open() {
  if (buffer_.empty()) buffer_.resize(4096);
  std::size_t filled = 0;
  while (true) {
    if (filled == buffer_.size()) {
      if (buffer_.size() > limit_) return std::unexpected(EFBIG);
      // The buffer doubles up to one byte over the limit, and that byte tells a file that fits
      // from one that is too long. With a limit of 4096 it grows to 4097: a file of 4096 bytes
      // leaves one byte free and passes, one of 4097 fills it and gives EFBIG on the next round.
      buffer_.resize(std::min(buffer_.size() * 2, limit_ + 1));
    }
    ssize_t got =
        ::pread(descriptor_.get(), buffer_.data() + filled, buffer_.size() - filled, static_cast<off_t>(filled));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(errno);
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
    // A sysfs attribute comes whole in one read, and an ordinary file gives less than asked
    // only at its end; a /proc table may stop short at any record, so only its end says.
    if (where_ != Where::Proc && filled < buffer_.size()) break;
  }
  // The first buffer has 4096 bytes whatever the limit, so a text can pass a smaller limit without
  // ever filling the buffer.
  if (filled > limit_) return std::unexpected(EFBIG);
  return std::string_view(buffer_.data(), filled);
}

std::expected<std::string_view, int> KernelFile::read() {
  bool reopened = false;
  // Must come before the read: a removed file can still be read through its old descriptor, and
  // would give its old text without an error.
  if (descriptor_.valid() && !still_the_path()) close_file();
  if (!descriptor_.valid()) {
    if (int error = open_file(); error != 0) return std::unexpected(error);
    reopened = true;
  }
  auto text = read_open();
  // A second try makes sense just for a descriptor kept from an earlier call. One opened in this
  // call has already given the fresh answer, and a text over the limit would most likely be too
  // long again.
  if (text || text.error() == EFBIG || reopened) {
    if (!text) close_file();
    return text;
  }
  // A descriptor that stopped reading (its device went away): what a fresh open gives.
  close_file();
  if (int error = open_file(); error != 0) return std::unexpected(error);
  text = read_open();
  if (!text) close_file();
  return text;
}

std::optional<std::string_view> KernelFile::attribute() {
  auto text = read();
  if (!text) return std::nullopt;
  std::string_view value = *text;
  // Shortens the view and leaves the buffer as it is; like the text from read(), the result lasts
  // until the next reading.
  while (!value.empty() && (value.back() == '\n' || value.back() == ' ' || value.back() == '\t'))
    value.remove_suffix(1);
  return value;
}

std::optional<std::uint64_t> KernelFile::u64_attribute() {
  auto text = attribute();
  if (!text) return std::nullopt;
  return parse_u64(*text);
}

std::optional<std::int64_t> KernelFile::i64_attribute() {
  auto text = attribute();
  if (!text || text->empty()) return std::nullopt;
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

KernelDirectory::KernelDirectory(std::filesystem::path path) : path_(std::move(path)) {}

KernelDirectory::KernelDirectory(KernelDirectory&& other) noexcept
    : path_(std::move(other.path_)),
      descriptor_(std::move(other.descriptor_)),
      kernel_backed_(other.kernel_backed_),
      buffer_(std::move(other.buffer_)),
      names_(std::move(other.names_)) {}

KernelDirectory& KernelDirectory::operator=(KernelDirectory&& other) noexcept {
  if (this != &other) {
    close_folder();
    path_ = std::move(other.path_);
    descriptor_ = std::move(other.descriptor_);
    kernel_backed_ = other.kernel_backed_;
    buffer_ = std::move(other.buffer_);
    names_ = std::move(other.names_);
  }
  return *this;
}

KernelDirectory::~KernelDirectory() { close_folder(); }

void KernelDirectory::close_folder() { descriptor_.reset(); }

// Lists the open folder from its start into `buffer_` and rebuilds `names_` from the records
// there. After an error `names_` may hold part of a listing, so list() hands it out on success
// alone.
std::expected<void, int> KernelDirectory::read_entries() {
  if (::lseek(descriptor_.get(), 0, SEEK_SET) < 0) return std::unexpected(errno);
  if (buffer_.empty()) buffer_.resize(32768);
  names_.clear();
  // The names point into the buffer, so it holds the whole listing: it grows and the
  // listing starts again when one read does not take everything.
  std::size_t filled = 0;
  while (true) {
    // Growing may move the buffer, which would leave the names collected so far dangling. They are
    // dropped and the folder is rewound, so no entry is missed or listed twice. The larger buffer
    // stays for later listings.
    if (filled == buffer_.size()) {
      buffer_.resize(buffer_.size() * 2);
      names_.clear();
      filled = 0;
      if (::lseek(descriptor_.get(), 0, SEEK_SET) < 0) return std::unexpected(errno);
    }
    ssize_t got = ::getdents64(descriptor_.get(), buffer_.data() + filled, buffer_.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    // EINVAL means that the next record does not fit in the space left. With nothing filled the
    // whole buffer was on offer, so the error has another cause and goes to the caller.
    if (got < 0 && errno == EINVAL && filled > 0) {
      // No room left for the next entry: a bigger buffer.
      filled = buffer_.size();
      continue;
    }
    if (got < 0) return std::unexpected(errno);
    if (got == 0) break;
    for (std::size_t at = filled; at < filled + static_cast<std::size_t>(got);) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer_.data() + at);
      // The name ends at its NUL; padding may follow it, so its length cannot be taken from
      // `d_reclen`.
      std::string_view name(entry->d_name);
      if (name != "." && name != "..") names_.push_back(name);
      // Records differ in length, and `d_reclen` leads to the next one.
      at += entry->d_reclen;
    }
    filled += static_cast<std::size_t>(got);
  }
  return {};
}

std::expected<std::span<const std::string_view>, int> KernelDirectory::list() {
  // A removed folder could still be listed through its old descriptor, so its link count is
  // checked before that descriptor is used again.
  if (descriptor_.valid() && !kernel_backed_ && !still_linked(descriptor_.get())) close_folder();
  if (!descriptor_.valid()) {
    const int descriptor = open_retrying(path_, O_RDONLY | O_DIRECTORY);
    if (descriptor < 0) return std::unexpected(-descriptor);
    kernel_backed_ = filesystem_of(descriptor) != Filesystem::Other;
    descriptor_.reset(descriptor);
  }
  // Unlike KernelFile::read, a failed listing is not tried again within the call; closing the
  // folder makes the next call open the path.
  if (auto read = read_entries(); !read) {
    close_folder();
    return std::unexpected(read.error());
  }
  return std::span<const std::string_view>(names_);
}

std::optional<std::uint64_t> parse_u64(std::string_view text) {
  // Up to 19 digits cannot overflow: the tables' counters take this way.
  if (!text.empty() && text.size() < 20) {
    std::uint64_t value = 0;
    for (char c : text) {
      if (c < '0' || c > '9') return std::nullopt;
      // The largest value here, nineteen nines, is below 2^64 - 1, which is 18446744073709551615.
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
  }
  std::uint64_t value = 0;
  // Texts of 20 characters or more need the overflow check of from_chars: 18446744073709551615 is
  // read, and 18446744073709551616 gives none.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

namespace {
// The value after a meminfo key's colon.
std::optional<std::uint64_t> meminfo_number(std::string_view rest) {
  // The order matters, as each take_field moves `rest` on: first the number, then the unit. "
  // 24680704 kB" gives 24680704 * 1024 = 25273040896, and a line without a unit, such as a count
  // of pages, keeps its number as it is.
  std::string_view number = take_field(rest);
  if (number.empty()) return std::nullopt;
  auto value = parse_u64(number);
  if (!value) return std::nullopt;
  return take_field(rest) == "kB" ? *value * 1024 : *value;
}
}  // namespace

std::optional<std::uint64_t> meminfo_value(std::string_view text, std::string_view key) {
  std::optional<std::uint64_t> value;
  meminfo_values(text, std::span(&key, 1), std::span(&value, 1));
  return value;
}

void meminfo_values(std::string_view text, std::span<const std::string_view> keys,
                    std::span<std::optional<std::uint64_t>> values) {
  // `decided` has one bit for each key, hence at most 64 keys; values are written at the index of
  // their key, hence the equal sizes.
  BRIVANE_CHECK(keys.size() == values.size() && keys.size() <= 64, "meminfo keys without their values");
  std::size_t open = keys.size();
  std::uint64_t decided = 0;  // bit i: keys[i] had its line
  // Clears what the caller's slots held before, so a key that the text lacks ends as none.
  for (auto& value : values) value.reset();
  // The first line of a key decides its value, readable or not.
  while (!text.empty() && open > 0) {
    std::string_view line = take_line(text);
    // "Key:" starts the line (keys hold no colon).
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = line.substr(0, colon);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      // The whole name must match, so "Cached" does not take the line of "SwapCached".
      if ((decided >> i) & 1 || name != keys[i]) continue;
      values[i] = meminfo_number(line.substr(colon + 1));
      decided |= std::uint64_t{1} << i;
      --open;
      break;
    }
  }
}

}  // namespace brivane_platform::linux_backend

#include "platform/linux/kernel_files.h"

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

namespace brivane_platform::linux_backend {

std::expected<std::string, int> read_kernel_file(const std::filesystem::path& path, std::size_t limit) {
  int descriptor = -1;
  do {
    descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) return std::unexpected(errno);

  // Kernel files report no useful size: read until the end, within the limit.
  std::string text;
  char buffer[16384];
  while (true) {
    ssize_t got = ::read(descriptor, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      int error = errno;
      ::close(descriptor);
      return std::unexpected(error);
    }
    if (got == 0) break;
    if (text.size() + static_cast<std::size_t>(got) > limit) {
      ::close(descriptor);
      return std::unexpected(EFBIG);
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(descriptor);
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
  if (error != std::errc() || end != text->data() + text->size() || text->empty()) return std::nullopt;
  return value;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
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
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

std::string_view take_line(std::string_view& rest) {
  std::size_t end = rest.find('\n');
  std::string_view line = rest.substr(0, end);
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  return line;
}

std::string_view take_field(std::string_view& rest) {
  std::size_t i = 0;
  while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t')) ++i;
  std::size_t start = i;
  while (i < rest.size() && rest[i] != ' ' && rest[i] != '\t') ++i;
  std::string_view field = rest.substr(start, i - start);
  rest.remove_prefix(i);
  return field;
}

KernelFile::KernelFile(std::filesystem::path path, std::size_t limit) : path_(std::move(path)), limit_(limit) {}

KernelFile::KernelFile(KernelFile&& other) noexcept
    : path_(std::move(other.path_)),
      limit_(other.limit_),
      descriptor_(std::exchange(other.descriptor_, -1)),
      kernel_backed_(other.kernel_backed_),
      buffer_(std::move(other.buffer_)) {}

KernelFile& KernelFile::operator=(KernelFile&& other) noexcept {
  if (this != &other) {
    close_file();
    path_ = std::move(other.path_);
    limit_ = other.limit_;
    descriptor_ = std::exchange(other.descriptor_, -1);
    kernel_backed_ = other.kernel_backed_;
    buffer_ = std::move(other.buffer_);
  }
  return *this;
}

KernelFile::~KernelFile() { close_file(); }

int KernelFile::open_file() {
  int descriptor = -1;
  do {
    descriptor = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) return errno;
  struct statfs where {};
  kernel_backed_ = ::fstatfs(descriptor, &where) == 0 &&
                   (where.f_type == PROC_SUPER_MAGIC || where.f_type == SYSFS_MAGIC);
  descriptor_ = descriptor;
  return 0;
}

void KernelFile::close_file() {
  if (descriptor_ >= 0) ::close(descriptor_);
  descriptor_ = -1;
}

// An ordinary file that was removed or replaced since it was opened has no links left.
bool KernelFile::still_the_path() {
  if (kernel_backed_) return true;
  struct stat status {};
  return ::fstat(descriptor_, &status) == 0 && status.st_nlink > 0;
}

std::expected<std::string_view, int> KernelFile::read_open() {
  if (buffer_.empty()) buffer_.resize(4096);
  std::size_t filled = 0;
  while (true) {
    if (filled == buffer_.size()) {
      if (buffer_.size() > limit_) return std::unexpected(EFBIG);
      buffer_.resize(std::min(buffer_.size() * 2, limit_ + 1));
    }
    ssize_t got = ::pread(descriptor_, buffer_.data() + filled, buffer_.size() - filled, static_cast<off_t>(filled));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(errno);
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  if (filled > limit_) return std::unexpected(EFBIG);
  return std::string_view(buffer_.data(), filled);
}

std::expected<std::string_view, int> KernelFile::read() {
  bool reopened = false;
  if (descriptor_ >= 0 && !still_the_path()) close_file();
  if (descriptor_ < 0) {
    if (int error = open_file(); error != 0) return std::unexpected(error);
    reopened = true;
  }
  auto text = read_open();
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
  while (!value.empty() && (value.back() == '\n' || value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  return value;
}

std::optional<std::uint64_t> KernelFile::u64_attribute() {
  auto text = attribute();
  if (!text) return std::nullopt;
  return parse_u64(*text);
}

std::optional<std::uint64_t> parse_u64(std::string_view text) {
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

namespace {
// The value after a meminfo key's colon.
std::optional<std::uint64_t> meminfo_number(std::string_view rest) {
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
  BRIVANE_CHECK(keys.size() == values.size() && keys.size() <= 64, "meminfo keys without their values");
  std::size_t open = keys.size();
  std::uint64_t decided = 0;  // bit i: keys[i] had its line
  for (auto& value : values) value.reset();
  // The first line of a key decides its value, readable or not.
  while (!text.empty() && open > 0) {
    std::string_view line = take_line(text);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const std::string_view key = keys[i];
      if ((decided >> i) & 1 || !line.starts_with(key) || line.size() <= key.size() || line[key.size()] != ':') continue;
      values[i] = meminfo_number(line.substr(key.size() + 1));
      decided |= std::uint64_t{1} << i;
      --open;
      break;
    }
  }
}

}  // namespace brivane_platform::linux_backend

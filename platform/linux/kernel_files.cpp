#include "platform/linux/kernel_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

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

std::optional<std::uint64_t> parse_u64(std::string_view text) {
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> meminfo_value(std::string_view text, std::string_view key) {
  for (std::string_view line : lines_of(text)) {
    if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != ':') continue;
    auto fields = fields_of(line.substr(key.size() + 1));
    if (fields.empty()) return std::nullopt;
    auto value = parse_u64(fields[0]);
    if (!value) return std::nullopt;
    return fields.size() > 1 && fields[1] == "kB" ? *value * 1024 : *value;
  }
  return std::nullopt;
}

}  // namespace brivane_platform::linux_backend

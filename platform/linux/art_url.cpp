#include "platform/linux/art_url.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/ascii.h"
#include "platform/os_error.h"
#include "platform/unique_fd.h"

namespace brivane_platform::linux_backend {
namespace {

std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

// Bytes held in memory, with a size that may be known without the bytes (a fetch whose
// body was too large to take).
class MemoryStream final : public ThumbnailStream {
 public:
  MemoryStream(std::vector<std::uint8_t> bytes, MediaResult<std::uint64_t> size)
      : bytes_(std::move(bytes)), size_(std::move(size)) {}

  MediaResult<std::uint64_t> size() override { return size_; }
  Started<std::vector<std::uint8_t>> read_async(std::uint32_t count) override {
    if (size_ && *size_ > bytes_.size()) return fail("the cover's bytes were not fetched");
    const std::size_t n = std::min<std::size_t>(count, bytes_.size());
    return completed<std::vector<std::uint8_t>>(std::vector<std::uint8_t>(bytes_.begin(), bytes_.begin() + n));
  }

 private:
  std::vector<std::uint8_t> bytes_;
  MediaResult<std::uint64_t> size_;
};

class FileStream final : public ThumbnailStream {
 public:
  FileStream(UniqueFd fd, std::uint64_t size) : fd_(std::move(fd)), size_(size) {}

  MediaResult<std::uint64_t> size() override { return size_; }
  Started<std::vector<std::uint8_t>> read_async(std::uint32_t count) override {
    std::vector<std::uint8_t> bytes(count);
    std::size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = ::pread(fd_.get(), bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return completed<std::vector<std::uint8_t>>(fail(os_error_text(errno)));
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return completed<std::vector<std::uint8_t>>(std::move(bytes));
  }

 private:
  UniqueFd fd_;
  std::uint64_t size_;
};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %XX escapes decoded; a "%" without two hexadecimal digits is refused.
std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size() || hex_value(text[i + 1]) < 0 || hex_value(text[i + 2]) < 0) return std::nullopt;
    out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
    i += 2;
  }
  return out;
}

// Standard Base64 as data: URLs carry it: padding optional, nothing else allowed.
std::optional<std::vector<std::uint8_t>> base64_bytes(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  std::vector<std::uint8_t> out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t bits = 0;
  int held = 0;
  for (char c : text) {
    int value;
    if (c >= 'A' && c <= 'Z')
      value = c - 'A';
    else if (c >= 'a' && c <= 'z')
      value = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      value = c - '0' + 52;
    else if (c == '+')
      value = 62;
    else if (c == '/')
      value = 63;
    else
      return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    held += 6;
    if (held >= 8) {
      held -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> held));
      bits &= (1u << held) - 1;
    }
  }
  if (held >= 6) return std::nullopt;  // a lone last symbol
  return out;
}

std::string_view scheme_of(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  return url.substr(0, colon);
}

MediaResult<std::unique_ptr<ThumbnailStream>> open_file(std::string_view url) {
  std::string_view rest = url.substr(5);  // after "file:"
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return fail("the file URL names no path");
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && !equals_ignoring_ascii_case(host, "localhost")) {
      return fail(fmt::format("the file URL names another computer ({})", host));
    }
    rest.remove_prefix(slash);
  }
  if (!rest.starts_with('/')) return fail("the file URL names no absolute path");
  const auto query = rest.find_first_of("?#");
  auto path = percent_decode(rest.substr(0, query));
  if (!path || path->find('\0') != std::string::npos) return fail("the file URL's path does not decode");

  // Non-blocking, so that a FIFO put in a cover's place cannot hold the reader.
  UniqueFd fd(::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return fail(os_error_text(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail(os_error_text(errno));
  if (!S_ISREG(info.st_mode)) return fail("the cover is not a regular file");
  return std::make_unique<FileStream>(std::move(fd), static_cast<std::uint64_t>(info.st_size));
}

MediaResult<std::unique_ptr<ThumbnailStream>> open_data(std::string_view url) {
  const std::string_view rest = url.substr(5);  // after "data:"
  const auto comma = rest.find(',');
  if (comma == std::string_view::npos) return fail("the data URL has no data");
  const std::string_view header = rest.substr(0, comma);
  const bool base64 = header.size() >= 7 && equals_ignoring_ascii_case(header.substr(header.size() - 7), ";base64");
  auto text = percent_decode(rest.substr(comma + 1));
  if (!text) return fail("the data URL's data does not decode");
  std::vector<std::uint8_t> bytes;
  if (base64) {
    auto decoded = base64_bytes(*text);
    if (!decoded) return fail("the data URL's Base64 does not decode");
    bytes = std::move(*decoded);
  } else {
    bytes.assign(text->begin(), text->end());
  }
  const std::uint64_t size = bytes.size();
  return std::make_unique<MemoryStream>(std::move(bytes), size);
}

MediaResult<std::unique_ptr<ThumbnailStream>> open_https(std::string_view url, const ArtUrlOptions& options) {
  HttpsGetOptions https = options.https;
  https.max_body = std::min(https.max_body, kArtFetchLimit);
  auto answer = https_get(url, https);
  if (!answer) return fail(answer.error());
  MediaResult<std::uint64_t> size = fail(fmt::format("the answer runs past {} bytes", https.max_body));
  if (answer->size) size = *answer->size;
  return std::make_unique<MemoryStream>(std::move(answer->body), std::move(size));
}

// The opening itself (a file, a fetch) happens in the wait.
class Opening final : public PendingOperation<std::unique_ptr<ThumbnailStream>> {
 public:
  Opening(std::string url, ArtUrlOptions options) : url_(std::move(url)), options_(std::move(options)) {}
  MediaResult<std::unique_ptr<ThumbnailStream>> wait() override { return open_art_url(url_, options_); }

 private:
  std::string url_;
  ArtUrlOptions options_;
};

class ArtUrlThumbnail final : public Thumbnail {
 public:
  ArtUrlThumbnail(std::string url, ArtUrlOptions options) : url_(std::move(url)), options_(std::move(options)) {}

  Started<std::unique_ptr<ThumbnailStream>> open_read_async() override {
    const std::string_view scheme = scheme_of(url_);
    if (!equals_ignoring_ascii_case(scheme, "file") && !equals_ignoring_ascii_case(scheme, "data") &&
        !equals_ignoring_ascii_case(scheme, "https")) {
      return fail(scheme.empty() ? std::string("the art URL has no scheme")
                                 : fmt::format("art URLs of scheme {} are not read", scheme));
    }
    return std::make_unique<Opening>(url_, options_);
  }

 private:
  std::string url_;
  ArtUrlOptions options_;
};

}  // namespace

MediaResult<std::unique_ptr<ThumbnailStream>> open_art_url(std::string_view url, const ArtUrlOptions& options) {
  const std::string_view scheme = scheme_of(url);
  if (equals_ignoring_ascii_case(scheme, "file")) return open_file(url);
  if (equals_ignoring_ascii_case(scheme, "data")) return open_data(url);
  if (equals_ignoring_ascii_case(scheme, "https")) return open_https(url, options);
  return fail(fmt::format("art URLs of scheme {} are not read", scheme));
}

std::shared_ptr<Thumbnail> art_url_thumbnail(std::string url, ArtUrlOptions options) {
  return std::make_shared<ArtUrlThumbnail>(std::move(url), std::move(options));
}

}  // namespace brivane_platform::linux_backend

/*
 * Reads and writes whole files, and gives positioned reads of a file that stays open, over plain
 * POSIX calls. Opens and reads go through helpers that repeat a call a signal interrupted, and a
 * descriptor is held by a UniqueFd as soon as it is open. Failures come back as error codes taken
 * from errno, or as a chosen standard code where the refusal is this code's own.
 */
#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <utility>

namespace brivane_platform {
namespace {

// Call it straight after the failing call, before anything else can change errno.
std::error_code last_error() { return {errno, std::system_category()}; }

// The mode has an effect only when the flags contain O_CREAT and the file is new.
int open_retrying(const char* path, int flags, mode_t mode = 0) {
  int descriptor = -1;
  do {
    descriptor = ::open(path, flags, mode);
  } while (descriptor < 0 && errno == EINTR);
  return descriptor;
}

// Reads into `buffer`, retrying interrupted reads; -1 with errno on failure.
ssize_t read_retrying(int descriptor, char* buffer, std::size_t size) {
  ssize_t got = 0;
  do {
    got = ::read(descriptor, buffer, size);
  } while (got < 0 && errno == EINTR);
  return got;
}

}  // namespace

bool is_not_found(const std::error_code& error) { return error == std::errc::no_such_file_or_directory; }

std::expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& path, std::size_t max_bytes) {
  UniqueFd descriptor(open_retrying(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!descriptor) return std::unexpected(last_error());

  std::string content;
  std::error_code failure;
  char buffer[16384];
  while (true) {
    const ssize_t got = read_retrying(descriptor.get(), buffer, sizeof buffer);
    if (got < 0) {
      failure = last_error();
      break;
    }
    if (got == 0) break;
    // The limit is inclusive and is checked before appending, so the text never grows past it: ten
    // bytes pass with a limit of 10 and fail with 9.
    if (content.size() + static_cast<std::size_t>(got) > max_bytes) {
      failure = std::make_error_code(std::errc::file_too_large);
      break;
    }
    content.append(buffer, static_cast<std::size_t>(got));
  }
  descriptor.reset();
  // What was read before the failure is dropped, so a caller does not mistake part of a file for
  // the whole.
  if (failure) return std::unexpected(failure);
  return content;
}

std::error_code write_whole_file(const std::filesystem::path& path, std::string_view data,
                                 std::optional<std::filesystem::perms> permissions) {
  // Without given permissions the file gets the usual 0666 as narrowed by the umask; the mask
  // 07777 keeps only real mode bits.
  const mode_t create_mode = permissions ? static_cast<mode_t>(*permissions) & 07777 : 0666;
  UniqueFd descriptor(open_retrying(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, create_mode));
  if (!descriptor) return last_error();

  std::error_code failure;
  // open ignores the mode for an existing file and narrows it by the umask for a new one. Under
  // umask 077 a new file asked for as 0644 starts as 0600, and this call makes it 0644.
  if (permissions && ::fchmod(descriptor.get(), create_mode) != 0) failure = last_error();
  while (!failure && !data.empty()) {
    const ssize_t written = ::write(descriptor.get(), data.data(), data.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) {
      failure = last_error();
    } else if (written == 0) {
      // Bytes are still left here, so a write that takes none would otherwise repeat for ever.
      failure = std::make_error_code(std::errc::io_error);
    } else {
      // A write may take only part of the data; the next turn goes on with the rest.
      data.remove_prefix(static_cast<std::size_t>(written));
    }
  }
  // A failed close can be the first report of a failed write (a full disk on a network
  // file system).
  if (const int closed = descriptor.close(); closed != 0 && !failure) failure = {closed, std::system_category()};
  return failure;
}

bool is_not_regular_file(const std::error_code& error) { return error == std::errc::wrong_protocol_type; }

std::expected<InputFile, std::error_code> InputFile::open(const std::filesystem::path& path) {
  // O_NONBLOCK lets the open of a FIFO without a writer return at once, so that the type check
  // below can refuse it.
  const int descriptor = open_retrying(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0) return std::unexpected(last_error());
  InputFile file(descriptor);
  struct stat info {};
  // The error is read while `file` still exists; leaving the function closes its descriptor.
  if (::fstat(descriptor, &info) != 0) return std::unexpected(last_error());
  // EPROTOTYPE: no call on an opened file gives it, so it names this refusal alone.
  if (!S_ISREG(info.st_mode)) return std::unexpected(std::make_error_code(std::errc::wrong_protocol_type));
  return file;
}

InputFile::InputFile(InputFile&& other) noexcept : descriptor_(std::move(other.descriptor_)) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    close();
    descriptor_ = std::move(other.descriptor_);
  }
  return *this;
}

InputFile::~InputFile() { close(); }

void InputFile::close() { descriptor_.reset(); }

std::expected<std::uint64_t, std::error_code> InputFile::size() const {
  struct stat info {};
  if (::fstat(descriptor_.get(), &info) != 0) return std::unexpected(last_error());
  // Asked of the system on each call, so bytes appended since the open are counted.
  return static_cast<std::uint64_t>(info.st_size);
}

std::error_code InputFile::seek(std::uint64_t offset) {
  // off_t is signed: a larger offset would turn negative in the cast below.
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    return std::make_error_code(std::errc::invalid_argument);
  }
  if (::lseek(descriptor_.get(), static_cast<off_t>(offset), SEEK_SET) < 0) return last_error();
  return {};
}

std::expected<std::size_t, std::error_code> InputFile::read(std::span<char> buffer) {
  const ssize_t got = read_retrying(descriptor_.get(), buffer.data(), buffer.size());
  if (got < 0) return std::unexpected(last_error());
  // Zero means the end of the file for a buffer that is not empty; a count below the buffer's size
  // is no failure.
  return static_cast<std::size_t>(got);
}

}  // namespace brivane_platform

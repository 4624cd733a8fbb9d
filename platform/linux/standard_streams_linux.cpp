/*
 * Reads all of standard input up to a size limit and writes whole buffers to standard output or
 * standard error. Interrupted calls are repeated, and partial writes go on where they stopped.
 */
#include "platform/standard_streams.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace brivane_platform {

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

std::error_code write_all(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace

std::expected<std::string, std::error_code> read_standard_input(std::size_t max_bytes) {
  std::string input;
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    if (got == 0) return input;
    input.append(buffer, static_cast<std::size_t>(got));
    // The size is checked after appending: exactly max_bytes is accepted, one byte more is an
    // error and the input is dropped.
    if (input.size() > max_bytes) return std::unexpected(std::make_error_code(std::errc::file_too_large));
  }
}

std::error_code write_standard_output(std::string_view bytes) {
  static std::once_flag ignore_broken_pipe;
  // Ignored for the whole process from the first call on, so a closed reader gives an EPIPE error
  // instead of ending the program.
  std::call_once(ignore_broken_pipe, [] { ::signal(SIGPIPE, SIG_IGN); });
  return write_all(STDOUT_FILENO, bytes);
}

// A failure here is dropped, as the function returns nothing.
void write_standard_error(std::string_view bytes) { (void)write_all(STDERR_FILENO, bytes); }

}  // namespace brivane_platform

// The process's standard streams for a program that is run by another program and talks
// through its pipes: the whole input read with a bound, output written and flushed, and a
// reader that went away reported as an error instead of ending the process.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <system_error>

namespace brivane_platform {

// The standard input up to its end. More than `max_bytes` is refused with
// std::errc::file_too_large after reading at most `max_bytes` + 1 bytes.
std::expected<std::string, std::error_code> read_standard_input(std::size_t max_bytes);

// Writes all of `bytes` to the standard output. A closed pipe gives EPIPE here (the signal
// that would end the process is ignored from the first call on).
std::error_code write_standard_output(std::string_view bytes);

// Writes all of `bytes` to the standard error stream; failures are ignored.
void write_standard_error(std::string_view bytes);

}  // namespace brivane_platform

// ReadError: why a JSON text (or a JSON value read as a record) was refused.
//
// An error has a category, a message in the reader's fixed wording ("expected `:`",
// "missing field `token`") and the place where reading stopped: line and column counted
// from 1 in bytes (column 0 when the text ended before its first character). Errors that
// have no place in a text (a record read from an already parsed value, a failed read of
// the input itself) carry line 0 and display as the message alone.
#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace brivane_core::json {

enum class ErrorCategory {
  Io,      // the input could not be read
  Syntax,  // not JSON: bad character, number, escape, text after the value, nesting too deep
  Data,    // JSON, but not what the record wants (type, length, missing or duplicate field)
  Eof,     // the text ended before the value was complete
};

class ReadError {
 public:
  ReadError(ErrorCategory category, std::string message, std::size_t line, std::size_t column)
      : category_(category), message_(std::move(message)), line_(line), column_(column) {}

  // An error without a place: a data error found in a parsed value, or an input that
  // could not be read at all.
  static ReadError data(std::string message) { return {ErrorCategory::Data, std::move(message), 0, 0}; }
  static ReadError io(std::string message) { return {ErrorCategory::Io, std::move(message), 0, 0}; }

  ErrorCategory category() const { return category_; }
  const std::string& message() const { return message_; }
  std::size_t line() const { return line_; }
  std::size_t column() const { return column_; }

  // "{message} at line {line} column {column}", or the message alone when line is 0.
  std::string to_string() const;

  bool operator==(const ReadError&) const = default;

 private:
  ErrorCategory category_;
  std::string message_;
  std::size_t line_;
  std::size_t column_;
};

template <typename T>
using ReadResult = std::expected<T, ReadError>;

inline std::unexpected<ReadError> fail(ReadError error) { return std::unexpected(std::move(error)); }

}  // namespace brivane_core::json

// Returns the error of a failed ReadResult from the enclosing function, which must itself
// return a ReadResult. Record readers chain their steps with it.
#define BRIVANE_JSON_TRY(expression)                                               \
  do {                                                                             \
    if (auto brivane_json_try_result_ = (expression); !brivane_json_try_result_) { \
      return ::std::unexpected(::std::move(brivane_json_try_result_).error());     \
    }                                                                              \
  } while (false)

template <>
struct fmt::formatter<brivane_core::json::ReadError> : fmt::formatter<std::string_view> {
  template <typename FormatContext>
  auto format(const brivane_core::json::ReadError& error, FormatContext& ctx) const {
    return fmt::formatter<std::string_view>::format(error.to_string(), ctx);
  }
};

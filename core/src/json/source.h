// Source: the pull interface that record readers read from.
//
// A source hands out one JSON value after another: peek() tells the kind of the next
// value, the take_ functions consume it, containers are walked with enter_ / next_.
// Two sources exist: TextReader (reader.h), which reads a text strictly and reports the
// line and column of every error, and ValueSource (value_source.h), which walks a parsed
// Value (its errors have no place). Record readers are written once against Source.
//
// Strings handed out are views that stay valid until the next call on the source; a key
// from next_key stays valid until the next next_key, so a key may be compared after its
// value was read as long as that value was not itself an object.
//
// The typed reads (read_string, read_bool, ...) take the next value when it is of their
// kind and otherwise refuse it as "invalid type: {found}, expected {expecting}", where
// found names the value ("string \"abc\"", "integer `42`", "floating point `1.5`",
// "boolean `true`", "null", "sequence", "map").
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/src/json/number.h"
#include "core/src/json/read_error.h"
#include "core/src/json/value_fwd.h"

namespace brivane_core::json {

enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object };

// At most this many arrays and objects may be open at once; the next opening is refused
// ("recursion limit exceeded").
inline constexpr std::size_t kMaxDepth = 127;

class Source {
 public:
  // Where reading stands, to read a value a second time (a tagged object is looked
  // through for its tag first). Only meaningful to the source that made it.
  struct Mark {
    std::size_t depth = 0;
    std::size_t offset = 0;
    const void* item = nullptr;
    bool first = false;
  };

  virtual ~Source() = default;

  // The kind of the next value, white space skipped; an error when no value begins here.
  virtual ReadResult<Kind> peek() = 0;

  // Each takes the next value; peek() must have given its kind.
  virtual ReadResult<void> take_null() = 0;
  virtual ReadResult<bool> take_bool() = 0;
  virtual ReadResult<Number> take_number() = 0;
  virtual ReadResult<std::string_view> take_string() = 0;

  // Opens the array or object that peek() announced; refused beyond kMaxDepth.
  virtual ReadResult<void> enter_array() = 0;
  virtual ReadResult<void> enter_object() = 0;
  // true: one more element follows and is the next value; false: the array is closed.
  virtual ReadResult<bool> next_element() = 0;
  // The next member's key (its value is the next value), or none: the object is closed.
  virtual ReadResult<std::optional<std::string_view>> next_key() = 0;

  // Consumes the next value whole, checking it like any other value.
  virtual ReadResult<void> skip();

  // An error at the end of what was taken so far.
  virtual ReadError error(ErrorCategory category, std::string message) const = 0;
  // An error at the next character (a text source's position of the character ahead).
  virtual ReadError error_ahead(ErrorCategory category, std::string message) const = 0;
  // The refusal of an array that holds more elements than a record has fields; called
  // when next_element gave true once too often.
  virtual ReadError extra_element() const = 0;

  virtual Mark mark() const = 0;
  virtual void reset(const Mark& mark) = 0;

  // Typed reads: each refuses a value of another kind as an invalid type.
  ReadResult<void> read_null(std::string_view expecting = "unit");
  ReadResult<bool> read_bool(std::string_view expecting = "a boolean");
  ReadResult<Number> read_number(std::string_view expecting);
  ReadResult<std::string_view> read_string(std::string_view expecting = "a string");
  ReadResult<void> begin_array(std::string_view expecting = "a sequence");
  ReadResult<void> begin_object(std::string_view expecting = "a map");

  // The next value whole, as a generic value (see parse_value for repeated keys).
  ReadResult<Value> read_value();

  // Takes the next value and refuses it: "invalid type: {found}, expected {expecting}"
  // (or the syntax error met while taking it).
  ReadError invalid_type(std::string_view expecting);
  // For a value already taken: "invalid type: {found}, expected {expecting}" and
  // "invalid value: {found}, expected {expecting}".
  ReadError type_error(std::string_view found, std::string_view expecting) const;
  ReadError value_error(std::string_view found, std::string_view expecting) const;

 private:
  // Nothing when the next value is of the kind wanted; else its refusal.
  ReadResult<void> expect(Kind wanted, std::string_view expecting);
};

// How errors name a value that was found: "integer `42`", "integer `-1`",
// "floating point `1.5`", and a string in its JSON form: "string \"a\\\"b\"".
std::string found_number(const Number& number);
std::string found_string(std::string_view text);

}  // namespace brivane_core::json

/*
 * Reads strings, booleans, doubles, whole values and range-checked integers from a Source. Each
 * function asks the source for one value, passes on its error, and otherwise converts the result.
 * The read_json overloads here assign `out` after the read has succeeded, so a failure leaves it
 * as it was.
 */
#include "core/src/json/read.h"

#include "core/src/json/value.h"

namespace brivane_core::json {

ReadResult<void> read_json(Source& source, std::string& out) {
  auto text = source.read_string("a string");
  if (!text) return fail(std::move(text).error());
  // Copies the characters, because the view may point into a reader's buffer that a later string
  // overwrites.
  out.assign(text->data(), text->size());
  return {};
}

ReadResult<void> read_json(Source& source, bool& out) {
  auto value = source.read_bool("a boolean");
  if (!value) return fail(std::move(value).error());
  out = *value;
  return {};
}

ReadResult<void> read_json(Source& source, double& out) {
  auto number = source.read_number("f64");
  if (!number) return fail(std::move(number).error());
  out = number->to_double();
  return {};
}

ReadResult<void> read_json(Source& source, Value& out) {
  auto value = source.read_value();
  if (!value) return fail(std::move(value).error());
  out = std::move(*value);
  return {};
}

namespace detail {

// The kind decides the error: for a u8, 300 and -1 are invalid values, while 1.5 and 1e2 are
// invalid types, even though 1e2 is whole.
ReadResult<std::uint64_t> read_unsigned(Source& source, std::uint64_t max, std::string_view expecting) {
  auto number = source.read_number(expecting);
  if (!number) return fail(std::move(number).error());
  switch (number->kind()) {
    case Number::Kind::Unsigned:
      if (number->unsigned_value() <= max) return number->unsigned_value();
      return fail(source.value_error(found_number(*number), expecting));
    case Number::Kind::Signed: return fail(source.value_error(found_number(*number), expecting));
    case Number::Kind::Float: break;
  }
  return fail(source.type_error(found_number(*number), expecting));
}

ReadResult<std::int64_t> read_signed(Source& source, std::int64_t min, std::int64_t max, std::string_view expecting) {
  auto number = source.read_number(expecting);
  if (!number) return fail(std::move(number).error());
  switch (number->kind()) {
    case Number::Kind::Unsigned:
      // Compared as unsigned, so that 2^63 is refused before the cast could turn it negative;
      // `max` must not be negative.
      if (number->unsigned_value() <= static_cast<std::uint64_t>(max)) {
        return static_cast<std::int64_t>(number->unsigned_value());
      }
      return fail(source.value_error(found_number(*number), expecting));
    case Number::Kind::Signed:
      // A Signed number is below zero, so the upper bound needs no check here.
      if (number->signed_value() >= min) return number->signed_value();
      return fail(source.value_error(found_number(*number), expecting));
    case Number::Kind::Float: break;
  }
  return fail(source.type_error(found_number(*number), expecting));
}

}  // namespace detail
}  // namespace brivane_core::json

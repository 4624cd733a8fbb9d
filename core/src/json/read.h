// Typed reading: read_json(Source&, T&) for the value types that records are made of, and
// parse<T> / read_from<T> for whole texts and parsed values.
//
// read_json is the customisation point: a record type declares
//   ReadResult<void> read_json(json::Source& source, MyRecord& out);
// in its own namespace (usually `return json::read_record(source, kMyRecord, out);`, see
// record.h) and is then readable everywhere: as a whole text, as a member, inside
// std::optional and std::vector.
//
// What each built-in type takes (anything else is refused as an invalid type naming the
// expectation in brackets):
//   std::string     a string ["a string"]
//   bool            true or false ["a boolean"]
//   integers        an integer literal within the type's range ["u32", "i64", ...]; a
//                   number with a fraction or exponent is an invalid type, an integer
//                   outside the range an invalid value ("invalid value: integer `-1`,
//                   expected u32")
//   double          any number, integers converted to the nearest double ["f64"]
//   std::optional   null gives none; anything else is read as the inner type
//   std::vector     an array of the element type ["a sequence"]
//   Value           any value, whole
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/json/reader.h"
#include "core/src/json/source.h"
#include "core/src/json/value_fwd.h"
#include "core/src/json/value_source.h"

namespace brivane_core::json {

ReadResult<void> read_json(Source& source, std::string& out);
ReadResult<void> read_json(Source& source, bool& out);
ReadResult<void> read_json(Source& source, double& out);
ReadResult<void> read_json(Source& source, Value& out);

namespace detail {

// The integer of a number that read_integer took, checked against [min, max].
ReadResult<std::uint64_t> read_unsigned(Source& source, std::uint64_t max, std::string_view expecting);
ReadResult<std::int64_t> read_signed(Source& source, std::int64_t min, std::int64_t max, std::string_view expecting);

template <typename I>
constexpr std::string_view integer_name() {
  constexpr bool is_signed = std::numeric_limits<I>::is_signed;
  switch (sizeof(I)) {
    case 1: return is_signed ? "i8" : "u8";
    case 2: return is_signed ? "i16" : "u16";
    case 4: return is_signed ? "i32" : "u32";
    default: return is_signed ? "i64" : "u64";
  }
}

}  // namespace detail

template <typename I>
requires(std::integral<I> && !std::same_as<I, bool> &&
         !std::same_as<I, char>) ReadResult<void> read_json(Source& source, I& out) {
  if constexpr (std::numeric_limits<I>::is_signed) {
    auto value = detail::read_signed(source, std::numeric_limits<I>::min(), std::numeric_limits<I>::max(),
                                     detail::integer_name<I>());
    if (!value) return fail(std::move(value).error());
    out = static_cast<I>(*value);
  } else {
    auto value = detail::read_unsigned(source, std::numeric_limits<I>::max(), detail::integer_name<I>());
    if (!value) return fail(std::move(value).error());
    out = static_cast<I>(*value);
  }
  return {};
}

template <typename T>
ReadResult<void> read_json(Source& source, std::optional<T>& out) {
  auto kind = source.peek();
  if (!kind) return fail(std::move(kind).error());
  if (*kind == Kind::Null) {
    out.reset();
    return source.take_null();
  }
  out.emplace();
  return read_json(source, *out);
}

template <typename T>
ReadResult<void> read_json(Source& source, std::vector<T>& out) {
  BRIVANE_JSON_TRY(source.begin_array("a sequence"));
  out.clear();
  while (true) {
    auto more = source.next_element();
    if (!more) return fail(std::move(more).error());
    if (!*more) return {};
    out.emplace_back();
    BRIVANE_JSON_TRY(read_json(source, out.back()));
  }
}

// Reads a whole text as one T: white space may surround it, nothing else may follow.
template <typename T>
ReadResult<T> parse(std::string_view text) {
  TextReader reader(text);
  T out{};
  BRIVANE_JSON_TRY(read_json(reader, out));
  BRIVANE_JSON_TRY(reader.finish());
  return out;
}

// Reads an already parsed value as one T; the errors have no place.
template <typename T>
ReadResult<T> read_from(const Value& value) {
  ValueSource source(value);
  T out{};
  BRIVANE_JSON_TRY(read_json(source, out));
  return out;
}

}  // namespace brivane_core::json

/*
 * Builds the shared reading operations on the primitives that each source supplies. skip and
 * read_value peek at the kind, take scalars directly and recurse into containers. The typed reads
 * first pass through expect, which leaves a matching value for the take_ or enter_ call and turns
 * any other into a refusal through invalid_type. Errors are placed by the source at the end of
 * what was taken, so whether a value is consumed before its error is made decides the reported
 * position.
 */
#include "core/src/json/source.h"

#include <fmt/format.h>

#include "core/src/json/value.h"
#include "core/src/json/writer.h"

namespace brivane_core::json {

// The value goes through the same take_ and enter_ calls as one that is kept, so malformed content
// fails here too. Recursion stays bounded because enter_array and enter_object refuse to go beyond
// kMaxDepth.
ReadResult<void> Source::skip() {
  auto kind = peek();
  if (!kind) return fail(std::move(kind).error());
  switch (*kind) {
    case Kind::Null: return take_null();
    case Kind::Bool: {
      BRIVANE_JSON_TRY(take_bool());
      return {};
    }
    case Kind::Number: {
      BRIVANE_JSON_TRY(take_number());
      return {};
    }
    case Kind::String: {
      BRIVANE_JSON_TRY(take_string());
      return {};
    }
    case Kind::Array: {
      BRIVANE_JSON_TRY(enter_array());
      while (true) {
        auto more = next_element();
        if (!more) return fail(std::move(more).error());
        if (!*more) return {};
        BRIVANE_JSON_TRY(skip());
      }
    }
    case Kind::Object: {
      BRIVANE_JSON_TRY(enter_object());
      while (true) {
        // Only the presence of a key matters here; its text is not compared, so repeated keys
        // inside a skipped object pass.
        auto key = next_key();
        if (!key) return fail(std::move(key).error());
        if (!*key) return {};
        BRIVANE_JSON_TRY(skip());
      }
    }
  }
  return {};
}

ReadResult<Value> Source::read_value() {
  auto kind = peek();
  if (!kind) return fail(std::move(kind).error());
  switch (*kind) {
    case Kind::Null: {
      BRIVANE_JSON_TRY(take_null());
      return Value(nullptr);
    }
    case Kind::Bool: {
      auto b = take_bool();
      if (!b) return fail(std::move(b).error());
      return Value(*b);
    }
    case Kind::Number: {
      auto n = take_number();
      if (!n) return fail(std::move(n).error());
      // Integers stay integers in the Value, so a large one is not rounded by a detour through
      // double.
      switch (n->kind()) {
        case Number::Kind::Unsigned: return Value(n->unsigned_value());
        case Number::Kind::Signed: return Value(n->signed_value());
        case Number::Kind::Float: break;
      }
      return Value(n->float_value());
    }
    case Kind::String: {
      auto s = take_string();
      if (!s) return fail(std::move(s).error());
      // The Value gets its own copy of the characters, since the view ends with the next call on
      // the source.
      return Value(boost::json::string_view(s->data(), s->size()));
    }
    case Kind::Array: {
      BRIVANE_JSON_TRY(enter_array());
      Array array;
      while (true) {
        auto more = next_element();
        if (!more) return fail(std::move(more).error());
        if (!*more) break;
        auto element = read_value();
        if (!element) return fail(std::move(element).error());
        array.push_back(std::move(*element));
      }
      return Value(std::move(array));
    }
    case Kind::Object: {
      BRIVANE_JSON_TRY(enter_object());
      Object object;
      while (true) {
        auto key = next_key();
        if (!key) return fail(std::move(key).error());
        if (!*key) break;
        // The key's view does not outlive a nested object, so the member is placed before
        // its value is read. A repeated key keeps its first place; its last value wins.
        auto slot = object.emplace(boost::json::string_view((*key)->data(), (*key)->size()), nullptr).first;
        // The slot stays valid during this call because a nested object is built in its own
        // Object, and nothing is added to this one until the call returns.
        auto member = read_value();
        if (!member) return fail(std::move(member).error());
        // For {"a":1,"b":2,"a":3} the second "a" finds the existing slot, so the result is a = 3
        // followed by b = 2.
        slot->value() = std::move(*member);
      }
      return Value(std::move(object));
    }
  }
  return Value(nullptr);
}

// On a match nothing is consumed, and the peek done here meets the precondition of the take_ or
// enter_ call that follows in each typed read.
ReadResult<void> Source::expect(Kind wanted, std::string_view expecting) {
  auto kind = peek();
  if (!kind) return fail(std::move(kind).error());
  if (*kind != wanted) return fail(invalid_type(expecting));
  return {};
}

ReadResult<void> Source::read_null(std::string_view expecting) {
  BRIVANE_JSON_TRY(expect(Kind::Null, expecting));
  return take_null();
}

ReadResult<bool> Source::read_bool(std::string_view expecting) {
  BRIVANE_JSON_TRY(expect(Kind::Bool, expecting));
  return take_bool();
}

ReadResult<Number> Source::read_number(std::string_view expecting) {
  BRIVANE_JSON_TRY(expect(Kind::Number, expecting));
  return take_number();
}

ReadResult<std::string_view> Source::read_string(std::string_view expecting) {
  BRIVANE_JSON_TRY(expect(Kind::String, expecting));
  return take_string();
}

ReadResult<void> Source::begin_array(std::string_view expecting) {
  BRIVANE_JSON_TRY(expect(Kind::Array, expecting));
  return enter_array();
}

ReadResult<void> Source::begin_object(std::string_view expecting) {
  BRIVANE_JSON_TRY(expect(Kind::Object, expecting));
  return enter_object();
}

// Scalars are taken first so that the error falls at their end, and so that a syntax error inside
// one wins: 1e400 where a string is wanted gives "number out of range", not an invalid type. The
// source has moved past the scalar afterwards, so the caller can't try the value again.
ReadError Source::invalid_type(std::string_view expecting) {
  auto kind = peek();
  if (!kind) return std::move(kind).error();
  std::string found;
  switch (*kind) {
    case Kind::Null: {
      if (auto taken = take_null(); !taken) return std::move(taken).error();
      found = "null";
      break;
    }
    case Kind::Bool: {
      auto b = take_bool();
      if (!b) return std::move(b).error();
      found = *b ? "boolean `true`" : "boolean `false`";
      break;
    }
    case Kind::Number: {
      auto n = take_number();
      if (!n) return std::move(n).error();
      found = found_number(*n);
      break;
    }
    case Kind::String: {
      auto s = take_string();
      if (!s) return std::move(s).error();
      // The text is copied into found now, before anything else is called on the source that could
      // end the view.
      found = found_string(*s);
      break;
    }
    // Containers are named without being read: the read ends here anyway.
    case Kind::Array: found = "sequence"; break;
    case Kind::Object: found = "map"; break;
  }
  return type_error(found, expecting);
}

ReadError Source::type_error(std::string_view found, std::string_view expecting) const {
  return error(ErrorCategory::Data, fmt::format("invalid type: {}, expected {}", found, expecting));
}

// For a value of the right kind that doesn't fit, such as -1 for a u32. Nothing is taken here, so
// the caller must have consumed the value already for the place to be right.
ReadError Source::value_error(std::string_view found, std::string_view expecting) const {
  return error(ErrorCategory::Data, fmt::format("invalid value: {}, expected {}", found, expecting));
}

std::string found_number(const Number& number) {
  switch (number.kind()) {
    case Number::Kind::Unsigned: return fmt::format("integer `{}`", number.unsigned_value());
    case Number::Kind::Signed: return fmt::format("integer `{}`", number.signed_value());
    case Number::Kind::Float: break;
  }
  return fmt::format("floating point `{}`", format_double(number.float_value()));
}

std::string found_string(std::string_view text) {
  std::string out = "string ";
  append_quoted(out, text);
  return out;
}

}  // namespace brivane_core::json

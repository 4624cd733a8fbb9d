// Writing JSON: a streaming Writer that records use to write themselves key by key, and
// the writers of a whole Value.
//
// Compact output has no white space. Pretty output puts every element and member on its
// own line, indented by two spaces per level, with ": " after keys; empty containers stay
// "{}" and "[]". Neither adds a line feed at the end.
//
// Strings: \" \\ \b \f \n \r \t, other control characters as \u00XX (lower-case hex),
// everything else written as it is (UTF-8 included). Doubles by the number rule of
// number.h (non-finite as null); integers in decimal.
//
// write_json(Writer&, const T&) is the customisation point, as read_json is for reading:
//
//   void write_json(json::Writer& writer, const CpuTemp& temp) {
//     writer.begin_object().member("package", temp.package).member("cores", temp.cores).end_object();
//   }
//   std::string text = json::to_text(temp);  // {"package":41.5,"cores":[41.5,null,43.0]}
//
// Built in: text (std::string, std::string_view, const char*), bool, integers, double,
// std::optional (none as null), std::vector (an array), Value.
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/json/value_fwd.h"

namespace brivane_core::json {

enum class Style : std::uint8_t { Compact, Pretty };

class Writer {
 public:
  explicit Writer(Style style = Style::Compact);
  ~Writer();
  Writer(Writer&&) noexcept;
  Writer& operator=(Writer&&) noexcept;

  // A writer that builds the Value that its text would read back as (parse_value), without
  // the text: numbers keep the kinds the reader gives them (a double stays a double, a
  // non-negative integer is unsigned). take_value() gives it, or none where only the text
  // can tell (a string that is not well-formed UTF-8, nesting beyond the reader's depth):
  // the caller then writes the text and reads it, and the reader gives the error.
  struct ToValue {};
  explicit Writer(ToValue);
  std::optional<Value> take_value();

  Writer& begin_object();
  Writer& end_object();
  Writer& begin_array();
  Writer& end_array();
  // The key of the next member; its value follows.
  Writer& key(std::string_view key);

  Writer& null();
  Writer& boolean(bool value);
  Writer& number(double value);
  Writer& integer(std::int64_t value);
  Writer& unsigned_integer(std::uint64_t value);
  Writer& string(std::string_view value);
  Writer& value(const Value& value);

  // Any type with a write_json overload.
  template <typename T>
  Writer& write(const T& value) {
    write_json(*this, value);
    return *this;
  }
  template <typename T>
  Writer& member(std::string_view name, const T& value) {
    key(name);
    return write(value);
  }

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  struct Level {
    bool object;
    bool has_items;
  };
  class ValueBuilder;

  void before_value();
  Writer& open_level(bool object);
  Writer& close_level(bool object);
  void new_line(std::size_t depth);

  Style style_;
  std::string out_;
  std::vector<Level> levels_;
  bool after_key_ = false;
  bool wrote_top_ = false;
  std::unique_ptr<ValueBuilder> builder_;  // only for a writer of a Value
};

// Appends the string quoted and escaped.
void append_quoted(std::string& out, std::string_view text);

std::string write_compact(const Value& value);
std::string write_pretty(const Value& value);

void write_json(Writer& writer, std::string_view value);
void write_json(Writer& writer, const std::string& value);
void write_json(Writer& writer, const char* value);
void write_json(Writer& writer, bool value);
void write_json(Writer& writer, double value);
void write_json(Writer& writer, const Value& value);

template <typename I>
requires(std::integral<I> && !std::same_as<I, bool> && !std::same_as<I, char>) void write_json(Writer& writer,
                                                                                               I value) {
  if constexpr (std::numeric_limits<I>::is_signed) {
    writer.integer(static_cast<std::int64_t>(value));
  } else {
    writer.unsigned_integer(static_cast<std::uint64_t>(value));
  }
}

template <typename T>
void write_json(Writer& writer, const std::optional<T>& value) {
  if (value) {
    writer.write(*value);
  } else {
    writer.null();
  }
}

template <typename T>
void write_json(Writer& writer, const std::vector<T>& values) {
  writer.begin_array();
  for (const auto& value : values) writer.write(value);
  writer.end_array();
}

template <typename T>
std::string to_text(const T& value, Style style = Style::Compact) {
  Writer writer(style);
  writer.write(value);
  return writer.take();
}

}  // namespace brivane_core::json

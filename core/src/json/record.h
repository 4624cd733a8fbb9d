// Records: reading a struct from a JSON object or array by a table of its fields, and
// reading enumerations and tagged variants.
//
// A record is given either as an object or as an array:
// - Object: members by name in any order, keys compared byte for byte. A key that the
//   record does not name is skipped with its whole value (which is still checked). A
//   named key given twice is refused ("duplicate field `{}`"), even when its first value
//   was dropped by a lenient field reader. A required field that never comes is refused
//   ("missing field `{}`", the first missing one in field order); an optional field left
//   out stays empty.
// - Array: the field values in field order. Too few elements: "invalid length {n},
//   expected {length text}" (unless the record allows short arrays, whose missing
//   elements stay empty); too many: "trailing characters"; a comma before "]" is refused.
// - Anything else: "invalid type: {found}, expected {expectation text}".
//
// Usage:
//
//   struct LoginResponse { std::string user_id; std::string token; std::string refresh_token; };
//
//   constexpr auto kLoginResponse = json::record<LoginResponse>(
//       "struct LoginResponse", "struct LoginResponse with 3 elements",
//       json::member<&LoginResponse::user_id, read_id>("user_id"),   // own field reader
//       json::member<&LoginResponse::token>("token"),                 // read_json of the type
//       json::member<&LoginResponse::refresh_token>("refresh_token"));
//
//   json::ReadResult<void> read_json(json::Source& source, LoginResponse& out) {
//     return json::read_record(source, kLoginResponse, out);
//   }
//
//   auto response = json::parse<LoginResponse>(body);  // ReadResult<LoginResponse>
//
// Enumerations read from words use a Words table (read_word); std::variant-like types
// use Variants (externally tagged: a bare word, or a one-key object whose value holds the
// fields) or TaggedVariants (internally tagged: {"type": "demand", ...fields}).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/src/json/read.h"
#include "core/src/json/source.h"

namespace brivane_core::json {

// Whether a missing key is refused; ByType: required unless the member is a std::optional.
enum class Presence : std::uint8_t { ByType, Required, Optional };

// Whether the array form may end before the last field (the missing fields stay empty).
enum class ArrayForm : std::uint8_t { Exact, MayEndEarly };

template <typename T>
struct Field {
  std::string_view key;
  bool required;
  ReadResult<void> (*read)(Source& source, T& record);
};

namespace detail {

template <typename T>
struct IsOptional : std::false_type {};
template <typename U>
struct IsOptional<std::optional<U>> : std::true_type {};

template <auto Member>
struct MemberTraits;
template <typename C, typename M, M C::*Member>
struct MemberTraits<Member> {
  using Class = C;
  using Type = M;
};

constexpr bool is_required(Presence presence, bool optional_type) {
  return presence == Presence::ByType ? !optional_type : presence == Presence::Required;
}

}  // namespace detail

// A field that fills the member with its own reader: ReadResult<void> reader(Source&, M&).
template <auto Member, auto Reader>
constexpr Field<typename detail::MemberTraits<Member>::Class> member(std::string_view key,
                                                                     Presence presence = Presence::ByType) {
  using Traits = detail::MemberTraits<Member>;
  return {key, detail::is_required(presence, detail::IsOptional<typename Traits::Type>::value),
          [](Source& source, typename Traits::Class& record) -> ReadResult<void> {
            return Reader(source, record.*Member);
          }};
}

namespace detail {
template <typename M>
ReadResult<void> read_by_type(Source& source, M& out) {
  return read_json(source, out);
}
}  // namespace detail

// A field that fills the member with read_json of the member's type.
template <auto Member>
constexpr Field<typename detail::MemberTraits<Member>::Class> member(std::string_view key,
                                                                     Presence presence = Presence::ByType) {
  return member<Member, &detail::read_by_type<typename detail::MemberTraits<Member>::Type>>(key, presence);
}

template <typename T, std::size_t N>
struct Record {
  std::string_view expecting;    // "struct LoginResponse": what invalid types name
  std::string_view length_text;  // "struct LoginResponse with 3 elements": the too-short array's expectation
  std::array<Field<T>, N> fields;
  ArrayForm array_form = ArrayForm::Exact;

  constexpr Record with_array_form(ArrayForm form) const {
    Record copy = *this;
    copy.array_form = form;
    return copy;
  }
};

template <typename T, typename... Fields>
constexpr Record<T, sizeof...(Fields)> record(std::string_view expecting, std::string_view length_text,
                                              Fields... fields) {
  static_assert((std::is_same_v<Fields, Field<T>> && ...), "every field must be a Field of the record");
  return {expecting, length_text, {fields...}, ArrayForm::Exact};
}

// Which part of a record is still to be read, for the tagged forms: its members in an
// object that is already open (skipping the tag's key), or its fields as the remaining
// elements of an array that is already open.
struct RecordPart {
  enum class Form : std::uint8_t { Whole, Members, Elements };
  Form form = Form::Whole;
  std::string_view skip_key;  // Members: the tag's key, read elsewhere
};

namespace detail {

// The record algorithm, independent of the record's type.
class FieldTable {
 public:
  virtual std::size_t size() const = 0;
  virtual std::string_view key(std::size_t index) const = 0;
  virtual bool required(std::size_t index) const = 0;
  virtual ReadResult<void> read(std::size_t index, Source& source) = 0;

 protected:
  ~FieldTable() = default;
};

struct RecordShape {
  std::string_view expecting;
  std::string_view length_text;
  ArrayForm array_form;
};

ReadResult<void> read_record(Source& source, const RecordShape& shape, FieldTable& fields, const RecordPart& part);

template <typename T, std::size_t N>
class FieldsOf final : public FieldTable {
 public:
  FieldsOf(const std::array<Field<T>, N>& fields, T& out) : fields_(fields), out_(out) {}
  std::size_t size() const override { return N; }
  std::string_view key(std::size_t index) const override { return fields_[index].key; }
  bool required(std::size_t index) const override { return fields_[index].required; }
  ReadResult<void> read(std::size_t index, Source& source) override { return fields_[index].read(source, out_); }

 private:
  const std::array<Field<T>, N>& fields_;
  T& out_;
};

}  // namespace detail

// Reads a record (as an object or an array) into `out`, which starts from T{}.
template <typename T, std::size_t N>
ReadResult<void> read_record(Source& source, const Record<T, N>& record, T& out, const RecordPart& part = {}) {
  static_assert(N <= 64, "a record reads at most 64 fields");
  out = T{};
  detail::FieldsOf<T, N> fields(record.fields, out);
  return detail::read_record(source, {record.expecting, record.length_text, record.array_form}, fields, part);
}

// Reads a whole text as one record.
template <typename T, std::size_t N>
ReadResult<T> parse(std::string_view text, const Record<T, N>& record) {
  TextReader reader(text);
  T out{};
  BRIVANE_JSON_TRY(read_record(reader, record, out));
  BRIVANE_JSON_TRY(reader.finish());
  return out;
}

// --- Enumerations read from words.

template <typename E>
struct Word {
  std::string_view word;
  E value;
};

template <typename E, std::size_t N>
struct Words {
  std::string_view expecting;  // what a value that is no string is refused against
  std::array<Word<E>, N> entries;

  // The word of a value, for writers; none for a value without one.
  constexpr std::optional<std::string_view> word_of(E value) const {
    for (const auto& word : entries) {
      if (word.value == value) return word.word;
    }
    return std::nullopt;
  }
};

// json::words<FansKind>("enum FansKind", {{"cpu", FansKind::Cpu}, {"case", FansKind::Case}})
template <typename E, std::size_t N>
constexpr Words<E, N> words(std::string_view expecting, const Word<E> (&entries)[N]) {
  Words<E, N> table{expecting, {}};
  for (std::size_t i = 0; i < N; ++i) table.entries[i] = entries[i];
  return table;
}

namespace detail {

// "unknown variant `{}`, expected ..." naming the words in order.
ReadError unknown_variant(const Source& source, std::string_view found, std::span<const std::string_view> expected);

// The index of `word` among `names`, or the unknown-variant error.
ReadResult<std::size_t> find_word(const Source& source, std::string_view word, std::span<const std::string_view> names);

template <typename Table>
constexpr auto names_of(const Table& table) {
  std::array<std::string_view, std::tuple_size_v<decltype(table.entries)>> names{};
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = table.entries[i].word;
  return names;
}

}  // namespace detail

// A string that is one of the words; another string is an unknown variant, any other
// value an invalid type.
template <typename E, std::size_t N>
ReadResult<void> read_word(Source& source, const Words<E, N>& table, E& out) {
  auto text = source.read_string(table.expecting);
  if (!text) return fail(std::move(text).error());
  const auto names = detail::names_of(table);
  auto index = detail::find_word(source, *text, names);
  if (!index) return fail(std::move(index).error());
  out = table.entries[*index].value;
  return {};
}

// --- Externally tagged variants: "word" for a variant without fields, {"word": fields}
// for one with fields ({"word": null} is also taken for one without).

template <typename T>
struct Variant {
  std::string_view word;
  bool has_fields;
  // Unit variants set `out` without reading; others read the fields' value.
  ReadResult<void> (*read)(Source& source, T& out);
};

// A variant without fields that sets `out` to T(Value): unit_variant<Answer, NoFanChip{}>("no_fan_chip").
template <typename T, auto kValue>
constexpr Variant<T> unit_variant(std::string_view word) {
  return {word, false, [](Source&, T& out) -> ReadResult<void> {
            out = T(kValue);
            return {};
          }};
}

// A variant whose fields read as Alt with read_json: struct_variant<Answer, Temperature>("temperature").
template <typename T, typename Alt>
constexpr Variant<T> struct_variant(std::string_view word) {
  return {word, true, [](Source& source, T& out) -> ReadResult<void> {
            Alt alternative{};
            BRIVANE_JSON_TRY(read_json(source, alternative));
            out = T(std::move(alternative));
            return {};
          }};
}

template <typename T, std::size_t N>
struct Variants {
  std::string_view expecting;  // "enum Answer"
  std::array<Variant<T>, N> entries;
};

template <typename T, typename... V>
constexpr Variants<T, sizeof...(V)> variants(std::string_view expecting, V... entries) {
  static_assert((std::is_same_v<V, Variant<T>> && ...), "every variant must be a Variant of the type");
  return {expecting, {entries...}};
}

template <typename T, std::size_t N>
ReadResult<void> read_variant(Source& source, const Variants<T, N>& table, T& out) {
  auto kind = source.peek();
  if (!kind) return fail(std::move(kind).error());
  const auto names = detail::names_of(table);
  if (*kind == Kind::String) {
    auto text = source.take_string();
    if (!text) return fail(std::move(text).error());
    auto index = detail::find_word(source, *text, names);
    if (!index) return fail(std::move(index).error());
    const Variant<T>& variant = table.entries[*index];
    if (variant.has_fields) return fail(source.type_error("unit variant", "struct variant"));
    return variant.read(source, out);
  }
  if (*kind != Kind::Object) return fail(source.invalid_type(table.expecting));
  BRIVANE_JSON_TRY(source.enter_object());
  auto key = source.next_key();
  if (!key) return fail(std::move(key).error());
  if (!*key) return fail(source.value_error("map", "map with a single key"));
  auto index = detail::find_word(source, **key, names);
  if (!index) return fail(std::move(index).error());
  const Variant<T>& variant = table.entries[*index];
  if (!variant.has_fields) BRIVANE_JSON_TRY(source.read_null("unit"));
  BRIVANE_JSON_TRY(variant.read(source, out));
  auto end = source.next_key();
  if (!end) return fail(std::move(end).error());
  if (*end) return fail(source.value_error("map", "map with a single key"));
  return {};
}

// --- Internally tagged variants: an object whose tag member ("type") names the variant
// and whose other members are the variant's fields, in any order, the tag anywhere among
// them; or an array of the tag and then the variant's fields in order.

template <typename T>
struct TaggedVariant {
  std::string_view word;
  ReadResult<void> (*read)(Source& source, T& out, const RecordPart& part);
};

// A variant whose fields are the record kRecord of Alt:
// tagged_variant<Down, Demand, kDemand>("demand"). kRecord's length text names the
// variant in the array form ("struct variant Down::Demand with 2 elements").
template <typename T, typename Alt, const auto& kRecord>
constexpr TaggedVariant<T> tagged_variant(std::string_view word) {
  return {word, [](Source& source, T& out, const RecordPart& part) -> ReadResult<void> {
            Alt alternative{};
            BRIVANE_JSON_TRY(read_record(source, kRecord, alternative, part));
            out = T(std::move(alternative));
            return {};
          }};
}

template <typename T, std::size_t N>
struct TaggedVariants {
  std::string_view expecting;  // "internally tagged enum Down"
  std::string_view tag;        // "type"
  std::array<TaggedVariant<T>, N> entries;
};

template <typename T, typename... V>
constexpr TaggedVariants<T, sizeof...(V)> tagged_variants(std::string_view expecting, std::string_view tag,
                                                          V... entries) {
  static_assert((std::is_same_v<V, TaggedVariant<T>> && ...), "every variant must be a TaggedVariant of the type");
  return {expecting, tag, {entries...}};
}

namespace detail {

// Looks through the open object for the tag (the rest is skipped and checked) and gives
// the tag's index among `names`: "missing field", "duplicate field", an unknown variant
// or a tag that is no string are refused.
ReadResult<std::size_t> find_tag(Source& source, std::string_view tag, std::span<const std::string_view> names);
// The tag as the next element of an open array ("missing field" when the array is empty).
ReadResult<std::size_t> first_element_tag(Source& source, std::string_view tag,
                                          std::span<const std::string_view> names);

}  // namespace detail

template <typename T, std::size_t N>
ReadResult<void> read_tagged(Source& source, const TaggedVariants<T, N>& table, T& out) {
  auto kind = source.peek();
  if (!kind) return fail(std::move(kind).error());
  const auto names = detail::names_of(table);
  if (*kind == Kind::Object) {
    // The object is read twice: once for its tag, then as the tagged variant's record.
    const Source::Mark start = source.mark();
    BRIVANE_JSON_TRY(source.enter_object());
    auto index = detail::find_tag(source, table.tag, names);
    if (!index) return fail(std::move(index).error());
    source.reset(start);
    BRIVANE_JSON_TRY(source.enter_object());
    return table.entries[*index].read(source, out, RecordPart{RecordPart::Form::Members, table.tag});
  }
  if (*kind == Kind::Array) {
    BRIVANE_JSON_TRY(source.enter_array());
    auto index = detail::first_element_tag(source, table.tag, names);
    if (!index) return fail(std::move(index).error());
    return table.entries[*index].read(source, out, RecordPart{RecordPart::Form::Elements, {}});
  }
  return fail(source.invalid_type(table.expecting));
}

}  // namespace brivane_core::json

/*
 * Fills a record's fields from a Source through the FieldTable interface, so one algorithm serves
 * records of different types, and turns words and tags into indexes. read_record either opens the
 * value itself or continues in a container that the caller has opened. For tagged variants a tag
 * lookup comes first: find_tag runs through the whole object, so the caller must rewind and enter
 * it again before reading the members, while first_element_tag takes one element and the fields
 * follow directly. Errors are returned at once, leaving the source where it stopped.
 */
#include "core/src/json/record.h"

#include <fmt/format.h>

#include <cstdint>

namespace brivane_core::json::detail {
namespace {

// Expects an open object and reads it to its end. Fields are found by a linear search for each
// key.
ReadResult<void> read_members(Source& source, FieldTable& fields, std::string_view skip_key) {
  // Bit i is set once field i has come. With three fields and 0b101, field 1 is the one missing.
  // The shift stays in range because the read_record template limits a record to 64 fields.
  std::uint64_t seen = 0;
  while (true) {
    auto key = source.next_key();
    if (!key) return fail(std::move(key).error());
    if (!*key) break;
    // An index equal to size() means that no field matches.
    std::size_t index = fields.size();
    // The tag's key is kept from matching even if a field has the same name. An empty skip_key
    // turns this off.
    if (skip_key.empty() || **key != skip_key) {
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields.key(i) == **key) {
          index = i;
          break;
        }
      }
    }
    if (index == fields.size()) {
      // The value must be consumed even though it is unwanted, or the next next_key() would start
      // in the middle of the member.
      BRIVANE_JSON_TRY(source.skip());
      continue;
    }
    const std::uint64_t bit = std::uint64_t{1} << index;
    if (seen & bit) {
      return fail(source.error(ErrorCategory::Data, fmt::format("duplicate field `{}`", fields.key(index))));
    }
    // Marked before the read, so a field counts as given even when its reader leaves the member
    // empty.
    seen |= bit;
    BRIVANE_JSON_TRY(fields.read(index, source));
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields.required(i) && !(seen & (std::uint64_t{1} << i))) {
      return fail(source.error(ErrorCategory::Data, fmt::format("missing field `{}`", fields.key(i))));
    }
  }
  return {};
}

// Expects an open array. After a tag has been taken, the count starts behind it: ["demand", 5] for
// a record with two fields is reported as length 1.
ReadResult<void> read_elements(Source& source, const RecordShape& shape, FieldTable& fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    auto more = source.next_element();
    if (!more) return fail(std::move(more).error());
    if (!*more) {
      // The remaining members keep the values of T{}, even those of required fields, because
      // presence is not checked in the array form.
      if (shape.array_form == ArrayForm::MayEndEarly) return {};
      return fail(
          source.error(ErrorCategory::Data, fmt::format("invalid length {}, expected {}", i, shape.length_text)));
    }
    BRIVANE_JSON_TRY(fields.read(i, source));
  }
  // One more call is needed after the last field: it takes the closing bracket or reveals a
  // surplus element.
  auto more = source.next_element();
  if (!more) return fail(std::move(more).error());
  if (*more) return fail(source.extra_element());
  return {};
}

// Three names a, b and c give "one of `a`, `b`, `c`". An empty list would leave a bare "one of ",
// so unknown_variant handles that case before calling.
std::string one_of(std::span<const std::string_view> names) {
  switch (names.size()) {
    case 1: return fmt::format("`{}`", names[0]);
    case 2: return fmt::format("either `{}` or `{}`", names[0], names[1]);
    default: break;
  }
  std::string text = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += ", ";
    text += fmt::format("`{}`", names[i]);
  }
  return text;
}

ReadResult<std::size_t> read_tag(Source& source, std::span<const std::string_view> names) {
  auto kind = source.peek();
  if (!kind) return fail(std::move(kind).error());
  // The kind is checked first so that the error speaks of a variant identifier.
  if (*kind != Kind::String) return fail(source.invalid_type("variant identifier"));
  auto word = source.take_string();
  if (!word) return fail(std::move(word).error());
  return find_word(source, *word, names);
}

ReadError missing_tag(const Source& source, std::string_view tag) {
  return source.error(ErrorCategory::Data, fmt::format("missing field `{}`", tag));
}

}  // namespace

ReadResult<void> read_record(Source& source, const RecordShape& shape, FieldTable& fields, const RecordPart& part) {
  switch (part.form) {
    case RecordPart::Form::Members: return read_members(source, fields, part.skip_key);
    case RecordPart::Form::Elements: return read_elements(source, shape, fields);
    // Only a whole value still has its opening ahead; in the other forms a peek would see the
    // container's contents.
    case RecordPart::Form::Whole: break;
  }
  auto kind = source.peek();
  if (!kind) return fail(std::move(kind).error());
  if (*kind == Kind::Object) {
    BRIVANE_JSON_TRY(source.enter_object());
    return read_members(source, fields, {});
  }
  if (*kind == Kind::Array) {
    BRIVANE_JSON_TRY(source.enter_array());
    return read_elements(source, shape, fields);
  }
  return fail(source.invalid_type(shape.expecting));
}

ReadError unknown_variant(const Source& source, std::string_view found, std::span<const std::string_view> expected) {
  if (expected.empty()) {
    return source.error(ErrorCategory::Data, fmt::format("unknown variant `{}`, there are no variants", found));
  }
  return source.error(ErrorCategory::Data, fmt::format("unknown variant `{}`, expected {}", found, one_of(expected)));
}

// Compares exactly, and the first of two equal names wins.
ReadResult<std::size_t> find_word(const Source& source, std::string_view word,
                                  std::span<const std::string_view> names) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == word) return i;
  }
  return fail(unknown_variant(source, word, names));
}

// Expects an open object. It goes on after finding the tag, so that a second one is refused
// wherever it stands.
ReadResult<std::size_t> find_tag(Source& source, std::string_view tag, std::span<const std::string_view> names) {
  std::optional<std::size_t> found;
  while (true) {
    auto key = source.next_key();
    if (!key) return fail(std::move(key).error());
    if (!*key) break;
    if (**key != tag) {
      BRIVANE_JSON_TRY(source.skip());
      continue;
    }
    if (found) return fail(source.error(ErrorCategory::Data, fmt::format("duplicate field `{}`", tag)));
    auto index = read_tag(source, names);
    // An unknown tag ends the search here, before later members are looked at.
    if (!index) return fail(std::move(index).error());
    found = *index;
  }
  if (!found) return fail(missing_tag(source, tag));
  return *found;
}

// Takes just the tag, leaving the source where read_elements continues.
ReadResult<std::size_t> first_element_tag(Source& source, std::string_view tag,
                                          std::span<const std::string_view> names) {
  auto more = source.next_element();
  if (!more) return fail(std::move(more).error());
  if (!*more) return fail(missing_tag(source, tag));
  return read_tag(source, names);
}

}  // namespace brivane_core::json::detail

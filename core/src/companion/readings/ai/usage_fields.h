// How the usage readings take members and numbers from the assistants' JSON. Members of
// the wrong type never fail a reading: they count as absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/src/json/value.h"

namespace brivane_core::companion::readings::ai {

// The member `key` of an object; none when the object is none or lacks the key.
const json::Value* member(const json::Object* object, std::string_view key);
// The member `key` when it is an object.
const json::Object* object_member(const json::Object* object, std::string_view key);
// The member `key` when it is a text.
std::optional<std::string_view> text_member(const json::Object* object, std::string_view key);

// Any JSON number as a double; none for a missing member or another kind of value.
std::optional<double> any_number(const json::Value* value);

// An integer number of seconds that fits a signed 64-bit value, in milliseconds (times 1000,
// wrapping at 64 bits); none for floating-point numbers, larger integers and other values.
std::optional<std::int64_t> integer_seconds_ms(const json::Value* value);

// A text holding a decimal floating-point number: an optional sign, digits with an optional
// fraction and exponent, or the words for infinity and not-a-number; the whole text must be
// the number.
std::optional<double> read_decimal(std::string_view text);

// A percentage of a window: limited to 0..100, one decimal.
double window_percent(double value);

// A value that cannot be negative: below 0 taken as 0, then rounded half away from zero to
// `decimals` (1 or 2).
double not_below_zero(double value, int decimals);

}  // namespace brivane_core::companion::readings::ai

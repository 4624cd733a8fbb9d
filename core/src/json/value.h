// The generic ordered JSON value: Boost.JSON's value under the system's names.
//
// Objects keep their keys in insertion order; setting an existing key replaces its value
// in place, a new key goes to the end, and Object::erase moves the last key into the
// erased key's place, leaving every other key where it was.
//
// Values read by this module keep the kind of each number: a non-negative integer literal
// is uint64, a negative one int64, everything else double (see number.h). Code that wants
// an integer whatever its integer kind uses as_i64 / as_u64 below rather than Boost's
// as_int64(), which throws on the other kind.
#pragma once

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/string.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/src/json/read_error.h"
#include "core/src/json/value_fwd.h"

namespace brivane_core::json {

// Reads a whole text as one JSON value: white space may surround it, nothing else may
// follow it. A key that comes twice in one object keeps its first place and its last
// value (free-form documents such as settings files are read this way; records refuse
// duplicates).
ReadResult<Value> parse_value(std::string_view text);

// An integer of either integer kind that fits the type; none for doubles and other kinds.
std::optional<std::int64_t> as_i64(const Value& value);
std::optional<std::uint64_t> as_u64(const Value& value);
// Any number, integers converted to the nearest double.
std::optional<double> as_f64(const Value& value);
std::optional<std::string_view> as_string(const Value& value);

}  // namespace brivane_core::json

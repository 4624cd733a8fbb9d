// Id: an id that the HTTP API gives as a JSON number or as text, kept as text.
//
//   a string                                   the string
//   an integer literal from 0 to 2^64 - 1      its decimal digits (42 gives "42")
//   a negative integer literal down to -2^63   "-" and its digits
//   any other number (a fraction, an exponent, an integer out of those ranges, -0)
//                                              the nearest double in the system's number
//                                              form (42.0, 1.5, 1e+16, -0.0)
//   null, a boolean, an array or an object     refused: "data did not match any variant
//                                              of untagged enum Id"
#pragma once

#include <string>

#include "core/src/json/source.h"

namespace brivane_core::mothership {

// A field reader for records: json::member<&Record::id, read_id>("id").
json::ReadResult<void> read_id(json::Source& source, std::string& out);

}  // namespace brivane_core::mothership

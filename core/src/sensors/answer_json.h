// The JSON form of Answer, both ways: one value, externally tagged with snake_case words.
// An answer without fields is a bare string ("no_fan_chip"); one with fields is an object
// with one key, the answer's word, holding its fields in their declared order
// ({"needs_setup":{"setup":"install_pawnio"}}). Numbers that are not finite are written as
// null (which the reader refuses where a number is required).
#pragma once

#include <string>
#include <string_view>

#include "core/src/json/read_error.h"
#include "core/src/json/source.h"
#include "core/src/json/writer.h"
#include "core/src/sensors/answer.h"

namespace brivane_core::sensors {

// Compact JSON without a line end.
std::string answer_to_json(const Answer& answer);

// One whole answer: white space may surround the value, nothing else may follow it. Words
// outside the twelve answers are refused; keys an answer does not have are skipped; every
// field is required except a fan's "rpm".
json::ReadResult<Answer> parse_sensors_answer(std::string_view bytes);

void write_json(json::Writer& writer, const Answer& answer);
void write_json(json::Writer& writer, const BoardFan& fan);

json::ReadResult<void> read_json(json::Source& source, Answer& out);
json::ReadResult<void> read_json(json::Source& source, BoardFan& out);
json::ReadResult<void> read_json(json::Source& source, Temperature& out);
json::ReadResult<void> read_json(json::Source& source, Energy& out);
json::ReadResult<void> read_json(json::Source& source, Fans& out);
json::ReadResult<void> read_json(json::Source& source, Frames& out);
json::ReadResult<void> read_json(json::Source& source, NeedsSetup& out);
json::ReadResult<void> read_json(json::Source& source, Unsupported& out);
json::ReadResult<void> read_json(json::Source& source, Version& out);

}  // namespace brivane_core::sensors

// The short description of why an answer (or a stored text) does not decode, as decode
// errors and their log lines give it.
#pragma once

#include <string>

#include "core/src/json/read_error.h"

namespace brivane_core::net {

// Not JSON (a syntax error): "not JSON at line {} column {}"; ended too early: "cut short";
// unreadable input: "unreadable"; a missing required field: the reader's own message,
// whole ("missing field `token` at line 1 column 20"); any other mismatch with the record:
// "a value of the wrong type or shape at line {} column {}".
std::string describe_json_error(const json::ReadError& error);

}  // namespace brivane_core::net

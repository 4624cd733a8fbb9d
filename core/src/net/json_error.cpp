/*
 * Turns a JSON read error into a short phrase by its category, with a position where the text
 * could be read but is wrong.
 */
#include "core/src/net/json_error.h"

#include <fmt/format.h>

namespace brivane_core::net {

std::string describe_json_error(const json::ReadError& error) {
  switch (error.category()) {
    case json::ErrorCategory::Syntax: return fmt::format("not JSON at line {} column {}", error.line(), error.column());
    case json::ErrorCategory::Eof: return "cut short";
    case json::ErrorCategory::Io: return "unreadable";
    case json::ErrorCategory::Data: break;
  }
  // A missing field and a mismatch share the Data category, so only the message's first words tell
  // them apart.
  if (error.message().starts_with("missing field")) return error.to_string();
  return fmt::format("a value of the wrong type or shape at line {} column {}", error.line(), error.column());
}

}  // namespace brivane_core::net

/*
 * Turns the next JSON value into id text, choosing by a peek at its kind before anything is taken.
 * Strings are copied, numbers are printed by the way the source classified them, and what is
 * neither is refused; an error from the source is passed on.
 */
#include "core/src/mothership/id.h"

#include "core/src/json/number.h"

namespace brivane_core::mothership {

json::ReadResult<void> read_id(json::Source& source, std::string& out) {
  auto kind = source.peek();
  if (!kind) return json::fail(std::move(kind).error());
  if (*kind == json::Kind::String) {
    auto text = source.take_string();
    if (!text) return json::fail(std::move(text).error());
    out = std::string(*text);
    return {};
  }
  if (*kind == json::Kind::Number) {
    auto number = source.take_number();
    if (!number) return json::fail(std::move(number).error());
    // Integers are printed without passing through a double, so 18446744073709551615 keeps its
    // digits.
    switch (number->kind()) {
      case json::Number::Kind::Unsigned: out = std::to_string(number->unsigned_value()); break;
      case json::Number::Kind::Signed: out = std::to_string(number->signed_value()); break;
      case json::Number::Kind::Float: out = json::format_double(number->float_value()); break;
    }
    return {};
  }
  // The value is read whole first, as any value would be, and only then refused.
  BRIVANE_JSON_TRY(source.skip());
  return json::fail(source.error(json::ErrorCategory::Data, "data did not match any variant of untagged enum Id"));
}

}  // namespace brivane_core::mothership

/*
 * Turns a whole text into a Value and reads plain C++ values back out of one. Each as_ helper
 * looks at the kind first, so a kind or range it cannot give comes back as nullopt.
 */
#include "core/src/json/value.h"

#include <limits>

#include "core/src/json/reader.h"

namespace brivane_core::json {

ReadResult<Value> parse_value(std::string_view text) {
  TextReader reader(text);
  auto value = reader.read_value();
  if (!value) return value;
  // read_value ends after one value; finish is what refuses text left behind it, as in `{"a": 1}
  // {}`.
  BRIVANE_JSON_TRY(reader.finish());
  return value;
}

std::optional<std::int64_t> as_i64(const Value& value) {
  if (value.is_int64()) return value.get_int64();
  // Compared as unsigned, before the cast: 9223372036854775807 passes, 9223372036854775808 gives
  // nullopt.
  if (value.is_uint64() && value.get_uint64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return static_cast<std::int64_t>(value.get_uint64());
  }
  return std::nullopt;
}

std::optional<std::uint64_t> as_u64(const Value& value) {
  if (value.is_uint64()) return value.get_uint64();
  if (value.is_int64() && value.get_int64() >= 0) return static_cast<std::uint64_t>(value.get_int64());
  return std::nullopt;
}

std::optional<double> as_f64(const Value& value) {
  if (value.is_double()) return value.get_double();
  if (value.is_uint64()) return static_cast<double>(value.get_uint64());
  if (value.is_int64()) return static_cast<double>(value.get_int64());
  return std::nullopt;
}

std::optional<std::string_view> as_string(const Value& value) {
  if (!value.is_string()) return std::nullopt;
  // The view points into the value's own string, so it lasts no longer than that string.
  return std::string_view(value.get_string().data(), value.get_string().size());
}

}  // namespace brivane_core::json

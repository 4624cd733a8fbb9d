/*
 * Reads loosely typed JSON members and brings numbers into the form the usage readings store. A
 * null object or value passes through the lookups as none, so they can be chained without checks
 * in between. The rounding helpers limit a value before they round it.
 */
#include "core/src/companion/readings/ai/usage_fields.h"

#include <charconv>

#include "core/src/companion/readings/rounding.h"

namespace brivane_core::companion::readings::ai {

const json::Value* member(const json::Object* object, std::string_view key) {
  return object ? object->if_contains(key) : nullptr;
}

const json::Object* object_member(const json::Object* object, std::string_view key) {
  const auto* value = member(object, key);
  return value ? value->if_object() : nullptr;
}

std::optional<std::string_view> text_member(const json::Object* object, std::string_view key) {
  const auto* value = member(object, key);
  return value ? json::as_string(*value) : std::nullopt;
}

std::optional<double> any_number(const json::Value* value) {
  if (value == nullptr) return std::nullopt;
  return json::as_f64(*value);
}

std::optional<std::int64_t> integer_seconds_ms(const json::Value* value) {
  if (value == nullptr) return std::nullopt;
  const auto seconds = json::as_i64(*value);
  if (!seconds) return std::nullopt;
  // Multiplied as unsigned because signed overflow would be undefined behaviour.
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(*seconds) * 1000u);
}

std::optional<double> read_decimal(std::string_view text) {
  // The reader below takes a "-" but not a "+".
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // Without this test "+-5" would read as -5, since from_chars takes the minus left after the
    // plus is removed.
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end must be reached, so "12x" gives none; so does a number out of a double's range.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

double window_percent(double value) { return round_half_away(limit_percent(value), 1); }

double not_below_zero(double value, int decimals) { return round_half_away(value < 0 ? 0.0 : value, decimals); }

}  // namespace brivane_core::companion::readings::ai

/*
 * Turns a timestamp text into milliseconds since 1970 by cutting it at "T", then at "-" and ":",
 * and adding up the pieces. The date becomes a day count through days_from_civil, the clock and
 * the zone offset become milliseconds, and the offset is subtracted at the end. Integer pieces
 * outside the signed 64-bit range are refused while reading; after that the wrapping helpers carry
 * the sums, so large pieces give a wrapped result and no undefined behaviour.
 */
#include "core/src/companion/readings/ai/codex_timestamp.h"

#include "core/src/companion/readings/ai/usage_fields.h"

#include <cmath>
#include <limits>
#include <string>

namespace brivane_core::companion::readings::ai {
namespace {

// Two's-complement arithmetic that wraps instead of overflowing.
std::int64_t wrap_add(std::int64_t a, std::int64_t b) {
  // Unsigned arithmetic is defined modulo 2^64, and the conversion back keeps the same bits.
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
std::int64_t wrap_sub(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}
std::int64_t wrap_mul(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}
// Truncating division and remainder, defined also for the one quotient that overflows.
std::int64_t truncating_div(std::int64_t a, std::int64_t b) {
  // The lowest 64-bit value divided by -1 has no 64-bit result; the wrapping negation gives that
  // lowest value back.
  if (b == -1) return wrap_sub(0, a);
  return a / b;
}
std::int64_t truncating_rem(std::int64_t a, std::int64_t b) { return b == -1 ? 0 : a % b; }

// An optional "+" or "-" and decimal digits, within the signed 64-bit range.
std::optional<std::int64_t> read_integer(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Covers the empty text and a sign with nothing behind it.
  if (text.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  // The negative side reaches one further: 2^63 against 2^63 - 1.
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so the magnitude cannot pass the limit. With the positive limit
    // ending in 5807, a magnitude of 922337203685477580 may take a 7 but not an 8, for which the
    // quotient drops to 922337203685477579.
    if (magnitude > (limit - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  // Negated while unsigned, because 2^63 has no positive signed counterpart.
  return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

// Milliseconds of a number of seconds, rounded half away from zero; saturating at the 64-bit
// limits, a value that is not a number giving 0.
std::int64_t seconds_to_ms(double seconds) {
  const double ms = std::round(seconds * 1000.0);
  if (std::isnan(ms)) return 0;
  // Converting a double outside the integer's range is undefined, so both ends are caught first.
  // The bound is 2^63 itself, since a double cannot hold 2^63 - 1 exactly.
  if (ms >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (ms <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(ms);
}

// Days from 1970-01-01 to the date, in the proleptic Gregorian calendar, without range checks.
std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) {
  // Years are counted from March, which puts the leap day at the end: January and February belong
  // to the year before.
  const std::int64_t y = month < 3 ? wrap_sub(year, 1) : year;
  // Division truncates towards zero, so a negative remainder needs one less: January of year 0
  // gives y = -1, era -1 and z = 399, keeping z within 0 to 399.
  const std::int64_t era = y / 400 - (y % 400 < 0 ? 1 : 0);  // rounded down
  const std::int64_t z = wrap_sub(y, wrap_mul(400, era));
  // March is 0 and February 11; a month of 13 gives 22 % 12 = 10, the January that follows.
  const std::int64_t m = truncating_rem(wrap_add(month, 9), 12);
  // 400 Gregorian years have 146097 days.
  std::int64_t days = wrap_mul(era, 146097);
  days = wrap_add(days, wrap_mul(z, 365));
  days = wrap_add(days, truncating_div(z, 4));
  days = wrap_sub(days, truncating_div(z, 100));
  // Days before month m in a year starting in March: 0 for March, 155 / 5 = 31 for April, 308 / 5
  // = 61 for May.
  days = wrap_add(days, truncating_div(wrap_add(wrap_mul(153, m), 2), 5));
  days = wrap_add(days, day);
  // Makes 1970-01-01 day 0: era 4, z 369 and m 10 add up to 719469, the day of the month counting
  // from 1.
  return wrap_sub(days, 719469);
}

// The piece before the `index`-th separator (counting from 0), or none when there are fewer pieces.
std::optional<std::string_view> piece(std::string_view text, char separator, std::size_t index) {
  for (std::size_t i = 0; i < index; ++i) {
    const auto at = text.find(separator);
    if (at == std::string_view::npos) return std::nullopt;
    text.remove_prefix(at + 1);
  }
  // Without a further separator find gives npos and the whole rest is the piece. Later pieces are
  // ignored: "2025-01-02-junk" still has "02" at index 2.
  return text.substr(0, text.find(separator));
}

std::optional<std::int64_t> integer_piece(std::string_view text, char separator, std::size_t index) {
  const auto found = piece(text, separator, index);
  if (!found) return std::nullopt;
  return read_integer(*found);
}

}  // namespace

std::optional<std::int64_t> parse_codex_timestamp(std::string_view text) {
  const auto t = text.find('T');
  if (t == std::string_view::npos) return std::nullopt;
  const std::string_view date = text.substr(0, t);
  const std::string_view time = text.substr(t + 1);

  // A leading "-" makes the first piece empty, so a negative year does not read, while a leading
  // "+" does.
  const auto year = integer_piece(date, '-', 0);
  const auto month = integer_piece(date, '-', 1);
  const auto day = integer_piece(date, '-', 2);
  if (!year || !month || !day) return std::nullopt;

  std::string_view clock;
  std::int64_t offset_minutes = 0;  // to subtract from the local time
  if (text.ends_with('Z')) {
    // The "Z" comes after the "T", so the time has at least one character and the length cannot go
    // below zero.
    clock = time.substr(0, time.size() - 1);
  } else {
    // The last sign is taken, so an earlier one, as in an hour of "-1", stays in the clock.
    const auto sign_at = time.find_last_of("+-");
    if (sign_at == std::string_view::npos) return std::nullopt;
    clock = time.substr(0, sign_at);
    const std::string_view offset = time.substr(sign_at + 1);
    const auto colon = offset.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto hours = read_integer(offset.substr(0, colon));
    const auto minutes = read_integer(offset.substr(colon + 1));
    if (!hours || !minutes) return std::nullopt;
    // "-05:30" gives 5 * 60 + 30 = 330, negated below to -330.
    const std::int64_t total = wrap_add(wrap_mul(*hours, 60), *minutes);
    offset_minutes = time[sign_at] == '+' ? total : wrap_sub(0, total);
  }

  const auto hour = integer_piece(clock, ':', 0);
  const auto minute = integer_piece(clock, ':', 1);
  // Stays text, because the seconds may have a fraction and go through read_decimal.
  const auto seconds_text = piece(clock, ':', 2);
  if (!hour || !minute || !seconds_text) return std::nullopt;
  const auto seconds = read_decimal(*seconds_text);
  if (!seconds) return std::nullopt;

  std::int64_t ms = wrap_mul(days_from_civil(*year, *month, *day), 86'400'000);
  ms = wrap_add(ms, wrap_mul(*hour, 3'600'000));
  ms = wrap_add(ms, wrap_mul(*minute, 60'000));
  ms = wrap_add(ms, seconds_to_ms(*seconds));
  // Local time minus offset is UTC: 04:04 at +01:00 becomes 03:04.
  return wrap_sub(ms, wrap_mul(offset_minutes, 60'000));
}

}  // namespace brivane_core::companion::readings::ai

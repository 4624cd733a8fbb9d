/*
 * Turns numbers into doubles and doubles into JSON text. The writer deals with non-finite values,
 * the sign and zero first, then takes the shortest digits and the decimal exponent from to_chars
 * and lays them out again as plain decimal or exponent form.
 */
#include "core/src/json/number.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace brivane_core::json {

double Number::to_double() const {
  switch (kind_) {
    case Kind::Unsigned: return static_cast<double>(unsigned_);
    case Kind::Signed: return static_cast<double>(signed_);
    case Kind::Float: break;
  }
  return float_;
}

void append_double(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // signbit also catches minus zero, which a comparison with 0 would miss; from here on the value
  // is not negative.
  if (std::signbit(value)) {
    out += '-';
    value = -value;
  }
  if (value == 0.0) {
    out += "0.0";
    return;
  }

  // Scientific form gives the shortest round-trip digits: "d[.ddd]e±XX".
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const auto e = text.find('e');
  std::string_view mantissa = text.substr(0, e);
  char digits[32];
  std::size_t n = 0;
  for (char c : mantissa) {
    if (c != '.') digits[n++] = c;
  }
  int exponent = 0;
  // from_chars accepts no leading plus sign, so it is stepped over; a minus is left for it to
  // read.
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
  const int count = static_cast<int>(n);

  if (exponent >= -5 && exponent <= 15) {
    // Whole value: 100.0 has digits "1" and exponent 2, so two zeros and ".0" follow.
    if (exponent >= count - 1) {
      out.append(digits, n);
      out.append(static_cast<std::size_t>(exponent - count + 1), '0');
      out += ".0";
    } else if (exponent >= 0) {
      // The point falls inside the digits: 12.25 has "1225" and exponent 1, giving "12" and "25".
      out.append(digits, static_cast<std::size_t>(exponent + 1));
      out += '.';
      out.append(digits + exponent + 1, n - static_cast<std::size_t>(exponent + 1));
    } else {
      // 1.25e-5 has digits "125", so four zeros go between "0." and them.
      out += "0.";
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out.append(digits, n);
    }
    return;
  }
  out += digits[0];
  if (n > 1) {
    out += '.';
    out.append(digits + 1, n - 1);
  }
  out += 'e';
  out += exponent < 0 ? '-' : '+';
  char exponent_digits[8];
  const auto written = std::to_chars(exponent_digits, exponent_digits + sizeof exponent_digits, std::abs(exponent));
  out.append(exponent_digits, written.ptr);
}

std::string format_double(double value) {
  std::string out;
  append_double(out, value);
  return out;
}

}  // namespace brivane_core::json

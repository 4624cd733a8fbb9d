// JSON numbers: the three kinds a number reads as, and how the system writes a double.
//
// Reading: an integer literal (no fraction, no exponent) is Unsigned when it is not
// negative and fits 64 bits, Signed when it is negative and fits signed 64 bits; every
// other number (a fraction, an exponent, an integer too large either way, minus zero) is
// the correctly rounded double.
//
// Writing a double: "-" for a set sign bit (minus zero too); zero is "0.0"; otherwise the
// shortest digits d1..dn that read back as the same double, with decimal exponent E:
// plain decimal for -5 <= E <= 15 (whole values keep ".0": 100.0, 0.00001, 12.25), else
// d1[.d2..dn]e±E without leading zeros (1e+16, 1.5e-7, 5e-324). A value that is not
// finite is written as null.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brivane_core::json {

class Number {
 public:
  enum class Kind : std::uint8_t { Unsigned, Signed, Float };

  static Number of_unsigned(std::uint64_t value) { return Number(Kind::Unsigned, value, 0, 0.0); }
  // Only negative values are Signed; callers with a non-negative signed value get Unsigned.
  static Number of_signed(std::int64_t value) {
    if (value >= 0) return of_unsigned(static_cast<std::uint64_t>(value));
    return Number(Kind::Signed, 0, value, 0.0);
  }
  static Number of_float(double value) { return Number(Kind::Float, 0, 0, value); }

  Kind kind() const { return kind_; }
  std::uint64_t unsigned_value() const { return unsigned_; }  // when Unsigned
  std::int64_t signed_value() const { return signed_; }       // when Signed
  double float_value() const { return float_; }               // when Float

  // The nearest double, whatever the kind.
  double to_double() const;

  bool operator==(const Number&) const = default;

 private:
  Number(Kind kind, std::uint64_t u, std::int64_t i, double f) : kind_(kind), unsigned_(u), signed_(i), float_(f) {}

  Kind kind_;
  std::uint64_t unsigned_;
  std::int64_t signed_;
  double float_;
};

// Appends the double by the writing rule above ("null" when not finite).
void append_double(std::string& out, double value);
std::string format_double(double value);

}  // namespace brivane_core::json

/*
 * Splits version text at its dots, reads each piece as a number and compares the three with the
 * minimum in order, so "0.10.0" is newer than "0.2.0".
 */
#include "core/src/sensors/helper_version.h"

#include <array>
#include <charconv>

namespace brivane_core::sensors {
namespace {

std::optional<std::uint64_t> parse_piece(std::string_view piece) {
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty()) return std::nullopt;
  for (char c : piece) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  // Only digits get this far, so a failure here means a value above 64 bits.
  if (error != std::errc{} || end != piece.data() + piece.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<HelperVersion> parse_version(std::string_view text) {
  std::array<std::uint64_t, 3> numbers{};
  std::size_t count = 0;
  for (;;) {
    const std::size_t dot = text.find('.');
    // Tested before storing, so a fourth piece ends the parse instead of writing past the array.
    if (count == numbers.size()) return std::nullopt;
    auto number = parse_piece(text.substr(0, dot));
    if (!number) return std::nullopt;
    numbers[count++] = *number;
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  if (count != numbers.size()) return std::nullopt;
  return HelperVersion{numbers[0], numbers[1], numbers[2]};
}

bool helper_older_than_minimum(std::string_view version) {
  // Parsed once, on the first call; the constant must itself be three valid numbers.
  static const HelperVersion minimum = *parse_version(kMinimumHelperVersion);
  auto parsed = parse_version(version);
  return !parsed || *parsed < minimum;
}

}  // namespace brivane_core::sensors

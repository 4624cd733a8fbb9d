// Base64 (standard alphabet, "=" padding) and base64url (URL alphabet, no padding).
//
// Decoding is strict: a symbol outside the alphabet, a length that no encoding has, the
// wrong padding and a last symbol whose unused low bits are not zero are all refused, so
// every accepted text is the one encoding of its bytes. The errors name the symbol (its
// byte value in decimal) and its offset:
//   "Invalid symbol 61, offset 3."       a byte that does not belong where it stands
//   "Invalid input length."              a length that leaves a lone last symbol
//   "Invalid last symbol 66, offset 2."  leftover bits set in the last symbol
//   "Invalid padding"                    padding missing, too much, or (base64url) present
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace brivane_core::encoding {

class Base64Error {
 public:
  enum class Kind : std::uint8_t { InvalidSymbol, InvalidLength, InvalidLastSymbol, InvalidPadding };

  Base64Error(Kind kind, std::size_t offset, std::uint8_t symbol) : kind_(kind), offset_(offset), symbol_(symbol) {}

  Kind kind() const { return kind_; }
  std::size_t offset() const { return offset_; }
  std::uint8_t symbol() const { return symbol_; }

  std::string to_string() const;

  bool operator==(const Base64Error&) const = default;

 private:
  Kind kind_;
  std::size_t offset_;
  std::uint8_t symbol_;
};

std::string base64_encode(std::span<const std::uint8_t> bytes);
std::string base64_encode(std::string_view bytes);
// The decoded bytes, held in a string.
std::expected<std::string, Base64Error> base64_decode(std::string_view text);

std::string base64url_encode(std::span<const std::uint8_t> bytes);
std::string base64url_encode(std::string_view bytes);
std::expected<std::string, Base64Error> base64url_decode(std::string_view text);

}  // namespace brivane_core::encoding

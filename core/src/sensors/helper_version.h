// Whether an installed helper is current: its version text against the minimum.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace brivane_core::sensors {

inline constexpr std::string_view kMinimumHelperVersion = "0.2.0";

struct HelperVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  friend auto operator<=>(const HelperVersion&, const HelperVersion&) = default;
};

// Exactly three pieces between dots, each an unsigned 64-bit decimal number (digits only,
// one leading "+" allowed); anything else (two or four pieces, "-beta" after the patch
// number, an empty text) gives none.
std::optional<HelperVersion> parse_version(std::string_view text);

// True when the version is older than kMinimumHelperVersion or does not parse.
bool helper_older_than_minimum(std::string_view version);

}  // namespace brivane_core::sensors

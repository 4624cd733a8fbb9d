// Reading the times of Codex's log lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace brivane_core::companion::readings::ai {

// A lenient reading of an RFC 3339 time ("2025-01-02T03:04:05.678Z", "...+01:00") in
// milliseconds since 1970; none when the text lacks a piece or a piece is no number.
//
// The pieces are not range-checked: a month of 13 reads as January of the next year and an
// hour of 24 as the next day. The date's day count uses the proleptic Gregorian calendar and
// every sum and product is 64-bit and wraps, so no text can make the reading overflow.
std::optional<std::int64_t> parse_codex_timestamp(std::string_view text);

}  // namespace brivane_core::companion::readings::ai

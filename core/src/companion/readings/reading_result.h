// How the collectors answer: a value, or a plain error text (a lower-case sentence; the
// statuses of the system's calls in lower-case hexadecimal with 0x) that the sampler passes
// on unchanged.
#pragma once

#include <expected>
#include <optional>
#include <string>

namespace brivane_core::companion::readings {

template <typename T>
using ReadingResult = std::expected<T, std::string>;

using ReadingError = std::unexpected<std::string>;

// A counter collector's answer: no value means "nothing yet" (the collection only primed a
// query whose counters are rates, which need two collections).
template <typename T>
using CounterResult = std::expected<std::optional<T>, std::string>;

}  // namespace brivane_core::companion::readings

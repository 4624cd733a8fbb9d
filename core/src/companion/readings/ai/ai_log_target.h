// The log target of the usage readings.
#pragma once

#include <string_view>

namespace brivane_core::companion::readings::ai {

inline constexpr std::string_view kLogTarget = "brivane_core::companion::readings::ai";

}  // namespace brivane_core::companion::readings::ai

// ASCII case: names that the system compares without regard to case (URL schemes, HTTP
// header names, counter paths, registry names) fold only A-Z, whatever the locale.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace brivane_platform {

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

constexpr bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

}  // namespace brivane_platform

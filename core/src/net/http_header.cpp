/*
 * Compares header names without regard to ASCII case and finds a value by scanning a header list
 * from the front.
 */
#include "core/src/net/http_header.h"

#include <algorithm>

#include "platform/ascii.h"

namespace brivane_core::net {

bool header_name_equals(std::string_view a, std::string_view b) {
  return brivane_platform::equals_ignoring_ascii_case(a, b);
}

// With duplicate names the first wins. The returned view points into `headers`, so it must not
// outlive that list or a change to it. An empty value still counts as found, unlike nullopt.
std::optional<std::string_view> find_header(const std::vector<HttpHeader>& headers, std::string_view name) {
  for (const auto& header : headers) {
    if (header_name_equals(header.name, name)) return std::string_view(header.value);
  }
  return std::nullopt;
}

}  // namespace brivane_core::net

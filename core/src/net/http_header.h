// One HTTP header as the layer sends or receives it: a name and a text value.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivane_core::net {

struct HttpHeader {
  std::string name;
  std::string value;
  bool operator==(const HttpHeader&) const = default;
};

// ASCII case-insensitive comparison, as header names are compared.
bool header_name_equals(std::string_view a, std::string_view b);

// The value of the first header named `name` (case-insensitive); none when absent.
std::optional<std::string_view> find_header(const std::vector<HttpHeader>& headers, std::string_view name);

}  // namespace brivane_core::net

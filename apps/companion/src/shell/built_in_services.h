// The text of data/services.json, built into the program.
#pragma once

#include <string_view>

namespace brivane_companion {

std::string_view built_in_services_json();

}  // namespace brivane_companion

// This computer's name as the system shows it to the account: the `COMPUTERNAME`
// environment variable when it is set to well-formed UTF-8 text, else the host name.
#pragma once

#include <optional>
#include <string>

namespace brivane_platform {

// None when neither gives a name.
std::optional<std::string> computer_name();

}  // namespace brivane_platform

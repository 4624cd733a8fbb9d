// This computer's name as the system shows it to the account: the COMPUTERNAME environment
// variable when it is set, else the host name.
#pragma once

#include <optional>
#include <string>

namespace brivane_platform {

// None when neither is there (the caller has a default of its own). The text is as the
// system gives it; the caller checks that it is valid UTF-8.
std::optional<std::string> computer_name();

}  // namespace brivane_platform

// The operating system's description of a failure, in the form the system's error texts
// carry: the system's message and its number, "Permission denied (os error 13)".
#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace brivane_platform {

std::string os_error_text(int code);
std::string os_error_text(const std::error_code& error);

// A failed call of the system as the platform interfaces report it: the code and its text,
// ready to be quoted after a colon.
struct OsError {
  int code = 0;
  std::string text;
  friend bool operator==(const OsError&, const OsError&) = default;
};

// The OsError of an errno value.
OsError os_error(int code);

// An OsError whose text is the system's own wording of the failure (a D-Bus error's
// message, say) followed by the code.
OsError os_error(int code, std::string_view message);

}  // namespace brivane_platform

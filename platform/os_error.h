// The operating system's account of a failed call: its error code and the system's text
// for it, as the system's messages quote it after a colon.
#pragma once

#include <string>
#include <string_view>

namespace brivane_platform {

struct OsError {
  int code = 0;
  // The system's message for the code followed by the code: "Permission denied (os error 13)".
  std::string text;
  friend bool operator==(const OsError&, const OsError&) = default;
};

// The OsError of an errno value.
OsError os_error(int code);

// An OsError whose text is the system's own wording of the failure (a D-Bus error's
// message, say) followed by the code.
OsError os_error(int code, std::string_view message);

}  // namespace brivane_platform

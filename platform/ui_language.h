// The user's preferred language for the user interface, as a language name ("en-GB").
#pragma once

#include <optional>
#include <string>

namespace brivane_platform {

// The first language the locale settings name ($LANGUAGE, then $LC_ALL, $LC_MESSAGES, $LANG),
// its territory joined with "-" and its encoding and modifier left out; none when they name
// only the "C" or "POSIX" locale, or nothing.
std::optional<std::string> preferred_ui_language();

}  // namespace brivane_platform

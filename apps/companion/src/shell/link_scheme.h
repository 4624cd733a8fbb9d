// The link scheme "brivane-companion": opening a link that begins "brivane-companion:" starts
// the program with the link as its argument (or hands it to the running instance). On Linux
// the program registers an entry in the user's applications folder for the scheme's MIME type
// and makes it the type's default in the user's mimeapps.list; removal takes both away and
// leaves every other handler there as it was.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/desktop_entries.h"

namespace brivane_companion {

inline constexpr std::string_view kLinkScheme = "brivane-companion";
inline constexpr std::string_view kLinkSchemeMimeType = "x-scheme-handler/brivane-companion";
inline constexpr std::string_view kLinkSchemeDesktopId = "brivane-companion.desktop";

// The entry: Exec is the program (quoted where the rules ask for it) and "%u".
brivane_platform::DesktopEntry link_scheme_entry(const std::filesystem::path& program);

// Writes the entry and the default again at every start, so a moved program re-registers
// itself. Fails with "the app's executable cannot be found: {}", "opening the link scheme's
// key failed: {}" or "writing the link scheme failed: {}".
std::expected<void, std::string> register_link_scheme();
std::expected<void, std::string> register_link_scheme_for(const std::filesystem::path& program);

// Removes the entry and this app from the type's handlers; nothing there is success. Fails
// with "removing the link scheme failed: {}".
std::expected<void, std::string> remove_link_scheme();

}  // namespace brivane_companion

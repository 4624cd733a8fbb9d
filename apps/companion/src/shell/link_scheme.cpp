/*
 * Makes a program the user's default handler for the link scheme, and undoes that, by editing two
 * files: a desktop entry in the applications folder and the list of default handlers. Registration
 * writes the entry before the list, so the list is not pointed at an entry that could not be
 * written. Both directions leave the list alone when its text would not change. Each stops at the
 * first step that fails and keeps what earlier steps did; running it again picks up from there.
 */
#include "apps/companion/src/shell/link_scheme.h"

#include <fmt/format.h>

#include "platform/own_executable.h"

namespace brivane_companion {

namespace platform = brivane_platform;

namespace {

constexpr std::string_view kNoHome = "this user has no home folder";

std::string failed(std::string_view what, std::string_view why) { return fmt::format("{} failed: {}", what, why); }

}  // namespace

platform::DesktopEntry link_scheme_entry(const std::filesystem::path& program) {
  platform::DesktopEntry entry;
  entry.name = "BRIVANE Companion";
  entry.program = program.string();
  entry.field_code = "%u";
  entry.mime_types = {std::string(kLinkSchemeMimeType)};
  // Keeps the entry out of application menus; it exists to receive links, not to be launched by
  // hand.
  entry.no_display = true;
  return entry;
}

std::expected<void, std::string> register_link_scheme_for(const std::filesystem::path& program) {
  constexpr std::string_view kOpening = "opening the link scheme's key";
  constexpr std::string_view kWriting = "writing the link scheme";
  const auto applications = platform::user_applications_folder();
  const auto mimeapps = platform::user_mimeapps_list();
  // Both places are resolved before anything is written, so a user without a home folder gets an
  // error and no half-made registration.
  if (!applications || !mimeapps) return std::unexpected(failed(kOpening, kNoHome));

  // Replaced without comparing, because the program's path may differ from the one in the existing
  // entry.
  if (auto written = platform::replace_text_file(*applications / kLinkSchemeDesktopId,
                                                 platform::desktop_entry_text(link_scheme_entry(program)));
      !written) {
    return std::unexpected(failed(kWriting, written.error().text));
  }
  auto list = platform::read_text_file(*mimeapps);
  if (!list) return std::unexpected(failed(kOpening, list.error().text));
  // A list that does not exist reads as success without a value and is treated as empty text.
  const std::string before = list->value_or("");
  const std::string after = platform::mimeapps_with_default(before, kLinkSchemeMimeType, kLinkSchemeDesktopId);
  // A second registration of the same scheme ends here, even if the program has moved, since the
  // list holds the entry's id and not its path.
  if (*list && after == before) return {};
  if (auto written = platform::replace_text_file(*mimeapps, after); !written) {
    return std::unexpected(failed(kWriting, written.error().text));
  }
  return {};
}

std::expected<void, std::string> register_link_scheme() {
  auto program = platform::own_executable();
  if (!program) return std::unexpected(fmt::format("the app's executable cannot be found: {}", program.error().text));
  return register_link_scheme_for(*program);
}

std::expected<void, std::string> remove_link_scheme() {
  constexpr std::string_view kRemoving = "removing the link scheme";
  const auto applications = platform::user_applications_folder();
  const auto mimeapps = platform::user_mimeapps_list();
  if (!applications || !mimeapps) return std::unexpected(failed(kRemoving, kNoHome));

  if (auto removed = platform::remove_text_file(*applications / kLinkSchemeDesktopId); !removed) {
    return std::unexpected(failed(kRemoving, removed.error().text));
  }
  auto list = platform::read_text_file(*mimeapps);
  if (!list) return std::unexpected(failed(kRemoving, list.error().text));
  // Without a list there is no default to take away, and none is created.
  if (!*list) return {};
  const std::string after = platform::mimeapps_without(**list, kLinkSchemeMimeType, kLinkSchemeDesktopId);
  if (after == **list) return {};
  if (auto written = platform::replace_text_file(*mimeapps, after); !written) {
    return std::unexpected(failed(kRemoving, written.error().text));
  }
  return {};
}

}  // namespace brivane_companion

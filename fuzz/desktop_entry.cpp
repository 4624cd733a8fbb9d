// Desktop entries and mimeapps.list as the link scheme and the login entry read and edit
// them: the key file, the Exec command line and the handler lists.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "platform/desktop_entries.h"

namespace {

constexpr std::string_view kType = "x-scheme-handler/brivane-companion";
constexpr std::string_view kId = "brivane-companion.desktop";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto entry = brivane_platform::read_desktop_entry(text)) {
    if (auto exec = entry->find("Exec"); exec != entry->end()) (void)brivane_platform::split_exec(exec->second);
  }
  (void)brivane_platform::split_exec(text);

  // An argument written into an entry comes back unchanged.
  brivane_platform::DesktopEntry written{"Name", std::string(text), {"--at-login"}, "%u", {}, false};
  const auto read = brivane_platform::read_desktop_entry(brivane_platform::desktop_entry_text(written));
  FUZZ_CHECK(read && read->contains("Exec"));
  const auto words = brivane_platform::split_exec(read->at("Exec"));
  FUZZ_CHECK(words && words->size() == 3 && (*words)[0] == text);

  // Editing is stable: setting twice is setting once, and taking away twice is taking away once.
  const auto with = brivane_platform::mimeapps_with_default(text, kType, kId);
  FUZZ_CHECK(brivane_platform::mimeapps_with_default(with, kType, kId) == with);
  const auto without = brivane_platform::mimeapps_without(with, kType, kId);
  FUZZ_CHECK(brivane_platform::mimeapps_without(without, kType, kId) == without);
  return 0;
}

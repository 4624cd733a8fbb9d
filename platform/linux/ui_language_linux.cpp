#include <cstdlib>
#include <string_view>

#include "platform/ui_language.h"

namespace brivane_platform {
namespace {

// "en_GB.UTF-8@euro" -> "en-GB"; none for "C", "POSIX" or an empty name.
std::optional<std::string> language_name(std::string_view locale) {
  locale = locale.substr(0, locale.find_first_of(".@"));
  if (locale.empty() || locale == "C" || locale == "POSIX") return std::nullopt;
  std::string name(locale);
  for (char& c : name) {
    if (c == '_') c = '-';
  }
  return name;
}

}  // namespace

std::optional<std::string> preferred_ui_language() {
  if (const char* list = std::getenv("LANGUAGE"); list != nullptr) {
    std::string_view rest(list);
    while (!rest.empty()) {
      const auto colon = rest.find(':');
      if (auto name = language_name(rest.substr(0, colon))) return name;
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') continue;
    // The first variable that is set decides, as the C library's lookup does.
    return language_name(value);
  }
  return std::nullopt;
}

}  // namespace brivane_platform

#include "core/src/error/error_log_text.h"

#include <algorithm>

namespace brivane_core {

std::string error_log_text(const CoreError& error) {
  if (!error.kind()) return "unknown";
  if (const auto* domain = error.as<DomainFailure>()) {
    return fmt::format("{} (HTTP {})", domain_error_code_name(domain->code), domain->status);
  }
  // The debug form starts with the variant's name, which ends where the payload begins.
  std::string text = debug_string(*error.kind());
  text.resize(std::min(text.size(), text.find_first_of("{ (")));
  return text;
}

}  // namespace brivane_core

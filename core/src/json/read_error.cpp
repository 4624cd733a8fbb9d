/*
 * Formats an error for display, leaving out the place when line is 0.
 */
#include "core/src/json/read_error.h"

namespace brivane_core::json {

std::string ReadError::to_string() const {
  if (line_ == 0) return message_;
  return fmt::format("{} at line {} column {}", message_, line_, column_);
}

}  // namespace brivane_core::json

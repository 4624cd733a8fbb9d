// One line of a Codex session log, as the usage reading reads it: the quick test and then
// the event reader over whatever the line holds.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/src/companion/readings/ai/codex_usage_event.h"
#include "core/src/json/value.h"
#include "fuzz/fuzz_check.h"

namespace ai = brivane_core::companion::readings::ai;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  (void)ai::may_be_codex_usage_event(line);
  auto value = brivane_core::json::parse_value(line);
  if (!value) return 0;
  auto usage = ai::codex_usage_event(*value);
  if (!usage) return 0;
  // What the reading sends is JSON, which has no infinities or NaN.
  for (const auto& window : usage->windows) FUZZ_CHECK(std::isfinite(window.used_percent));
  if (usage->credits && usage->credits->balance) FUZZ_CHECK(std::isfinite(*usage->credits->balance));
  return 0;
}

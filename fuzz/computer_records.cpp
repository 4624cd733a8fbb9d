// The companion service's list of computers and the computer-name rule: any text either
// reads as a list or is refused with the reader's error; trimming gives a slice of the
// text that no trimmed character begins or ends.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/src/companion/computer_name.h"
#include "core/src/companion/computer_records.h"
#include "core/src/companion/computers.h"
#include "fuzz/fuzz_check.h"

namespace companion = brivane_core::companion;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto listed = companion::parse_listed(text);
  if (!listed) {
    FUZZ_CHECK(!listed.error().to_string().empty());
  } else {
    for (auto& computer : listed->computers) {
      auto id = computer.id;
      auto marked = companion::account_computer(std::move(computer), id);
      FUZZ_CHECK(marked.is_this_computer);
    }
  }
  const auto trimmed = companion::trim_name(text);
  FUZZ_CHECK(trimmed.data() >= text.data() && trimmed.data() + trimmed.size() <= text.data() + text.size());
  FUZZ_CHECK(companion::trim_name(trimmed) == trimmed);
  FUZZ_CHECK(companion::utf16_length(trimmed) <= trimmed.size());
  return 0;
}

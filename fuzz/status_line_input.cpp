// Claude Code's status input, as the recorder takes it on standard input: the pass-on text
// is pure ASCII and, for a JSON input, the same JSON; recording never changes what is passed
// on. The usage file goes to a folder of the run's own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/src/companion/claude_code/status_line_recorder.h"
#include "core/src/json/value.h"
#include "core/src/json/writer.h"
#include "fuzz/fuzz_check.h"

namespace claude_code = brivane_core::companion::claude_code;
namespace json = brivane_core::json;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static std::string folder = (std::filesystem::temp_directory_path() / "brivane-fuzz-claude-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) std::abort();
  ::setenv("CLAUDE_CONFIG_DIR", folder.c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto passed_on = claude_code::pass_on_text(input);
  for (const char c : passed_on) FUZZ_CHECK(static_cast<unsigned char>(c) < 0x80);

  if (auto original = json::parse_value(input)) {
    auto again = json::parse_value(passed_on);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(json::write_compact(*again) == json::write_compact(*original));
  }

  FUZZ_CHECK(claude_code::record_status_line_input(input, true) == passed_on);
  FUZZ_CHECK(claude_code::record_status_line_input(input, false).empty());
  return 0;
}

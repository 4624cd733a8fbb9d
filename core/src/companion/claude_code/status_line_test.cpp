/*
 * Pins down which status-line values have a command, and which paths and arguments can form the
 * recorder's command line. Accepted and refused inputs are mostly kept in tables, with each case
 * traced by its input. Refusals are compared as whole errors, so a change of kind or wording fails
 * here.
 */
#include "core/src/companion/claude_code/status_line.h"

#include <gtest/gtest.h>

namespace brivane_core::companion::claude_code {
namespace {

// `text` must be valid JSON, as the result is unwrapped without a check.
json::Value value_of(std::string_view text) { return json::parse_value(text).value(); }

// The first case keeps its outer spaces, so blankness is tested without trimming. U+2003 and
// U+00A0 are blank only by the Unicode rule, and "Command" shows that the type is compared with
// its case.
TEST(StatusLineTest, OnlyACommandStatusLineWithANonBlankTextHasACommand) {
  const struct {
    std::string_view value;
    std::optional<std::string> command;
  } cases[] = {
      {R"({"type": "command", "command": "  line.sh  "})", "  line.sh  "},
      {R"({"command": "line.sh", "type": "command", "padding": 0})", "line.sh"},
      {R"({"type": "command", "command": " \t\n"})", std::nullopt},
      {"{\"type\": \"command\", \"command\": \"\u2003\u00a0\"}", std::nullopt},
      {R"({"type": "command", "command": ""})", std::nullopt},
      {R"({"type": "command", "command": 7})", std::nullopt},
      {R"({"type": "command"})", std::nullopt},
      {R"({"type": "Command", "command": "line.sh"})", std::nullopt},
      {R"({"command": "line.sh"})", std::nullopt},
      {R"("line.sh")", std::nullopt},
      {"null", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(status_line_command(value_of(c.value)), c.command);
  }
}

TEST(StatusLineTest, TheRecorderCommandJoinsThePathAndPlainArguments) {
  EXPECT_EQ(recorder_command("/opt/BRIVANE/Companion/brivane_companion", {"--claude-status-line", "--pass-on"}),
            "/opt/BRIVANE/Companion/brivane_companion --claude-status-line --pass-on");
  // Without arguments no trailing space may follow the path.
  EXPECT_EQ(recorder_command("/home/u/~x/a-b_c.d:e", {}), "/home/u/~x/a-b_c.d:e");
}

TEST(StatusLineTest, TheRecorderCommandRefusesWhatAShellWouldReadSpecially) {
  // "--ok" before "two words" shows that the check goes past the first argument. The expected
  // message for a"b$c has a backslash before the quote because arguments are shown in debug form.
  // The empty path is refused by the same rule as the empty argument.
  const struct {
    std::filesystem::path program;
    std::vector<std::string> arguments;
    CoreError error;
  } cases[] = {
      {"/opt/x",
       {"--ok", "two words"},
       CoreError::invalid_request(R"(the recorder's argument "two words" needs quoting)")},
      {"/opt/x", {""}, CoreError::invalid_request(R"(the recorder's argument "" needs quoting)")},
      {"/opt/x", {"a\"b$c"}, CoreError::invalid_request(R"(the recorder's argument "a\"b$c" needs quoting)")},
      {"/opt/x y",
       {"--ok"},
       CoreError::invalid_request("the recorder's path cannot be written for the shells Claude Code uses")},
      // On Linux a backslash belongs to the name; turning it into a separator would name another file.
      {"/opt/a\\b",
       {},
       CoreError::invalid_request("the recorder's path cannot be written for the shells Claude Code uses")},
      {"/opt/caf\u00e9",
       {},
       CoreError::invalid_request("the recorder's path cannot be written for the shells Claude Code uses")},
      {"", {}, CoreError::invalid_request("the recorder's path cannot be written for the shells Claude Code uses")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program.string());
    const auto command = recorder_command(c.program, c.arguments);
    // Stops the test on an unexpected success, since the next line reads the error, which only a
    // failure has.
    ASSERT_FALSE(command);
    EXPECT_EQ(command.error(), c.error);
  }
}

}  // namespace
}  // namespace brivane_core::companion::claude_code

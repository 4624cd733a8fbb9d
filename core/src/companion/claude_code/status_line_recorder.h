// The recorder: what the program does when Claude Code runs it as its status-line command.
// It keeps the rate limits of Claude Code's status input in the usage file and, when it
// stands before the user's own status line, passes the input on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brivane_core::companion::claude_code {

// Records one status input (Claude Code's JSON on standard input) and gives the text for
// standard output: empty without `pass_on`, else the input in its pass-on form. Never fails:
// a failure to keep the limits is logged at Error and the output is produced all the same,
// so the user's own status line keeps receiving its input.
std::string record_status_line_input(std::string_view input, bool pass_on);

// The pass-on form of a text: every character from U+0080 upwards written as "\u" and four
// lower-case hexadecimal digits per UTF-16 unit (a surrogate pair above U+FFFF), everything
// else unchanged. The JSON stays the same JSON and becomes pure ASCII, which every shell
// pipe passes on unharmed. A byte that is not UTF-8 is written as "\ufffd".
std::string pass_on_text(std::string_view input);

// Milliseconds since 1970 of a wall-clock reading given in nanoseconds since 1970: 0 before
// 1970, at most the signed 64-bit maximum.
std::int64_t recorded_at_ms(std::int64_t unix_ns);

}  // namespace brivane_core::companion::claude_code

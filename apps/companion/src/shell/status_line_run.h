// The short run that Claude Code starts at every status change once the companion follows
// its usage ("--claude-status-line", optionally "--pass-on"): read the status JSON from the
// standard input, have the core keep the usage limits it carries, write the status line's
// text and end. No window, no single-instance claim, no network: it must start and end fast.
#pragma once

#include <cstddef>

namespace brivane_companion {

// Claude Code's status input is a few kilobytes; anything far beyond is not its input.
inline constexpr std::size_t kStatusLineInputLimit = 1048576;

// The whole run over the process's standard streams; the process's exit code (0 when the
// status was recorded, 1 otherwise).
int run_claude_status_line(bool pass_on);

}  // namespace brivane_companion

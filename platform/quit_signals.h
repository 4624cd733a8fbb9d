// The requests to quit that the system sends a program (SIGTERM at log-out or shut-down,
// SIGINT from a terminal), turned into a descriptor that becomes readable, so the GUI's
// event loop can take them as ordinary events and quit in its own way.
#pragma once

#include <expected>
#include <system_error>

namespace brivane_platform {

// Installs the handlers once per process; the read end to watch. Read it with
// drain_quit_signals once it is readable.
std::expected<int, std::error_code> quit_signal_descriptor();

// Empties the descriptor; how many requests had arrived.
int drain_quit_signals(int descriptor);

}  // namespace brivane_platform

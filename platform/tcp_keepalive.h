// Timing of TCP keep-alive probes on a connected socket, so that a connection whose peer
// vanished without a word is noticed within about a minute instead of the system's default
// of more than two hours.
#pragma once

#include <chrono>

namespace brivane_platform {

struct KeepaliveTiming {
  std::chrono::seconds idle{30};      // silence before the first probe
  std::chrono::seconds interval{10};  // between unanswered probes
  int probes = 3;                     // unanswered probes before the connection is dropped
};

// Turns keep-alive on for the socket `descriptor` with this timing. False when the system
// refused one of the settings (the connection works on without them).
bool set_tcp_keepalive(int descriptor, const KeepaliveTiming& timing = {});

}  // namespace brivane_platform
